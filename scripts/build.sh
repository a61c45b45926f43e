#!/usr/bin/env bash
# Installs what is missing, builds the programs into build/ and converts the
# sample image through the sample device link as a first check.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
build_release
echo "Built into $ROOT/build"

# The progress line ends in a carriage return only; end it with a newline.
"$ROOT/build/linkapply/linkapply" "$ROOT/samples/sample-rgb.tif" "$ROOT/build/sample-cmyk.tif" \
    "$ROOT/samples/srgb-to-cmyk.icc"
echo
echo "Converted samples/sample-rgb.tif through samples/srgb-to-cmyk.icc into $ROOT/build/sample-cmyk.tif"
