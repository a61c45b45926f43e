#!/usr/bin/env bash
# Installs what is missing, builds the project twice (g++ release, clang with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in both;
# then cross-builds for Windows and runs the tests there under wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

echo "== Release build (g++) =="
build_release
(cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS")

echo "== Sanitizer build (clang, address + undefined) =="
build_sanitized
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$ROOT/build-sanitize" && ctest --output-on-failure -j "$JOBS")

echo "== Fuzzing (clang, libFuzzer): one minute per target =="
"$ROOT/scripts/fuzz.sh" all 60

# Windows: the programs and tests cross-built with mingw-w64, the tests run
# under wine, and the output bytes compared with the release build's.
echo "== Windows (mingw-w64 cross-build, tests under wine) =="
"$ROOT/scripts/test-windows.sh"
