#!/usr/bin/env bash
# Builds the Debian packages (.deb) of the programs, the library and the
# Python module with CPack:
#   linkconvert        the four programs and their manual pages
#   liblinkcore1       the shared library
#   liblinkcore-dev    the C header, the static library, the CMake package
#                      and pkg-config's file
#   python3-linkcore   the Python module
#
#   scripts/build-packages.sh                   the release build in build/,
#                                               its packages in build/packages/
#   scripts/build-packages.sh --build DIR       the packages of the build in DIR
#                                               as it stands (built already)
#   scripts/build-packages.sh --out DIR         the packages into DIR
#
# Installs what is missing (dpkg-shlibdeps, which finds each package's
# dependencies on Debian's library packages, comes with dpkg-dev) and prints
# the packages' paths, one a line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD=""
OUT=""
while [ "$#" -gt 0 ]; do
    case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    *)
        echo "Usage: $0 [--build DIR] [--out DIR]" >&2
        exit 2
        ;;
    esac
done

if [ -z "$BUILD" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
    build_release >&2
    BUILD="$ROOT/build"
else
    ensure_packages "${PACKAGING_PACKAGES[@]}"
    BUILD="$(cd "$BUILD" && pwd)"
fi
OUT="${OUT:-$BUILD/packages}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

# CPack stages each package under OUT/_CPack_Packages; only the packages stay.
(cd "$BUILD" && cpack -G DEB -B "$OUT" >&2)
rm -rf "$OUT/_CPack_Packages"
ls "$OUT"/*.deb
