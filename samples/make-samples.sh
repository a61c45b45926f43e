#!/usr/bin/env bash
# Makes the samples committed beside this script, from Debian packages:
#   srgb-to-cmyk.icc  an RGB -> CMYK device link (ICC version 2, lut16 A2B0,
#                     33 grid points), made by lcms2's linkicc (liblcms2-utils)
#                     from colord-data's sRGB profile to Ghostscript's default
#                     CMYK press profile (libgs-common);
#   sample-rgb.tif    a 320 x 240 photo-like RGB image with colour patches and
#                     a grey ramp, written by make_sample_image.cpp.
# The link's header carries its creation date, so a new run differs from the
# committed file in those bytes only.
#
# Usage: samples/make-samples.sh [output folder, default: this folder]
# LINK_BUILD_DIR names the build folder for the generator (default: build/).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
OUT="${1:-$HERE}"
source "$ROOT/scripts/common.sh"

SRGB=/usr/share/color/icc/colord/sRGB.icc
CMYK=/usr/share/color/icc/ghostscript/default_cmyk.icc

ensure_packages liblcms2-utils colord-data libgs-common "${BUILD_PACKAGES[@]}"

linkicc -r 2.1 -t 0 -d "sRGB to default CMYK press" -o "$OUT/srgb-to-cmyk.icc" "$SRGB" "$CMYK" >/dev/null

BUILD="${LINK_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DLINK_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$BUILD" --target make_sample_image
"$BUILD/linkapply/make_sample_image" "$OUT/sample-rgb.tif"
echo "Samples written to $OUT"
