#!/usr/bin/env bash
# Times the Python module converting a photo-like RGB image held as a numpy
# array (uint8, 6000x4000x3 by default) through a lut16 sRGB to CMYK link,
# against linkconvert converting the same pixels from an uncompressed TIFF
# into an uncompressed one (--compress none), side by side in one run.
# Prints Markdown: the median of each, the ratio, and whether the module's
# array holds linkconvert's bytes.
#
# Usage: bench/bench-python.sh [options]
#   -n N        runs of each; the median is reported (default 5)
#   -s WxH      the image's size (default 6000x4000)
#   -l LINK     the device link (default samples/srgb-to-cmyk.icc, a lut16
#               link linkicc made from colord's sRGB profile to
#               Ghostscript's default CMYK)
#   -w DIR      work folder; the image made there is reused (default
#               build/bench-python)
#   -b DIR      time the programs and module of this build folder as they
#               are (default: build the release build in build/)
#   -h          this help
# Not a test: the timings depend on the machine and on what else runs on it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

RUNS=5
SIZE=6000x4000
LINK="$ROOT/samples/srgb-to-cmyk.icc"
WORK="$ROOT/build/bench-python"
BUILD=""

while getopts ":n:s:l:w:b:h" option; do
    case "$option" in
        n) RUNS="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        l) LINK="$OPTARG" ;;
        w) WORK="$OPTARG" ;;
        b) BUILD="$OPTARG" ;;
        h) usage; exit 0 ;;
        :) die "option -$OPTARG needs a value (see -h)" ;;
        *) die "unknown option -$OPTARG (see -h)" ;;
    esac
done
whole_numbers "$RUNS"
read_size -s "$SIZE" WIDTH HEIGHT
[ -f "$LINK" ] || die "no link $LINK"
LINK="$(cd "$(dirname "$LINK")" && pwd)/$(basename "$LINK")"

TIME=/usr/bin/time
use_build "$BUILD" time python3-numpy
LINKCONVERT="$BUILD/linkconvert/linkconvert"
MAKE_IMAGE="$BUILD/bench/make_bench_image"
MODULE_DIR="$BUILD/python"
for program in "$LINKCONVERT" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done
compgen -G "$MODULE_DIR/linkcore*.so" >/dev/null || die "no Python module in $MODULE_DIR (Debian: pybind11-dev python3-dev)"
PYTHON="$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$BUILD/CMakeCache.txt" | head -1)"
PYTHON="${PYTHON:-/usr/bin/python3}"

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
IMAGE="$WORK/photo-$SIZE.tif"
if [ ! -f "$IMAGE" ]; then
    echo "Making $IMAGE" >&2
    "$MAKE_IMAGE" "$IMAGE.part" "$WIDTH" "$HEIGHT" 3 >/dev/null
    mv "$IMAGE.part" "$IMAGE"
fi

# linkconvert: the whole run, reading and writing the files (the input is in
# the page cache after the first run).
OUT="$WORK/out.tif"
times=()
for ((run = 0; run < RUNS; run++)); do
    rm -f "$OUT"
    "$TIME" -f "%e" -o "$WORK/time.txt" "$LINKCONVERT" -q --compress none -l "$LINK" -o "$OUT" "$IMAGE" \
        >/dev/null 2>"$WORK/stderr.txt" || { cat "$WORK/stderr.txt" >&2; die "linkconvert failed"; }
    times+=("$(cat "$WORK/time.txt")")
done
LINKCONVERT_SECONDS="$(median "${times[@]}")"
echo "  linkconvert: $LINKCONVERT_SECONDS s" >&2

# The module: the image's pixels read once into an array, then the link
# opened and the array converted, each run; the conversion alone as well.
PYTHONPATH="$MODULE_DIR:$ROOT/tests/python" "$PYTHON" - "$IMAGE" "$LINK" "$OUT" "$RUNS" \
    >"$WORK/python.txt" <<'PY'
import statistics
import sys
import time

import numpy as np

import linkcore
from tiffraw import read_tiff

image, link_path, converted_path, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
pixels = read_tiff(image)
whole, alone = [], []
for _ in range(runs):
    start = time.perf_counter()
    link = linkcore.Link(link_path)
    opened = time.perf_counter()
    converted = link.convert(pixels)
    done = time.perf_counter()
    whole.append(done - start)
    alone.append(done - opened)
    same = np.array_equal(converted, read_tiff(converted_path))
    del converted
print("%.2f %.2f %s" % (statistics.median(whole), statistics.median(alone), "yes" if same else "NO"))
PY
read -r PYTHON_SECONDS CONVERT_SECONDS SAME <"$WORK/python.txt"
echo "  module: $PYTHON_SECONDS s (convert alone $CONVERT_SECONDS s)" >&2

cat <<EOF2

| Run ($SIZE RGB, 8 bits, $(basename "$LINK"), $(nproc) processors) | Median wall time (s) |
|---|---|
| linkconvert --compress none, TIFF to TIFF | $LINKCONVERT_SECONDS |
| linkcore.Link(link).convert(array) | $PYTHON_SECONDS |
| of which convert(array) | $CONVERT_SECONDS |

- module / linkconvert: $(ratio "$PYTHON_SECONDS" "$LINKCONVERT_SECONDS")
- the module's array holds linkconvert's bytes: $SAME
EOF2
