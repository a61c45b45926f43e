#!/usr/bin/env bash
# Installs what is missing and builds the programs into build/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
build_release
echo "Built into $ROOT/build"
