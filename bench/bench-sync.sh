#!/usr/bin/env bash
# What forcing outputs to the disk before they are named costs linkconvert:
# the same runs with and without it (--no-sync), timed in turns so that both
# see the same machine. Two shapes: a folder of many photo-like images (the
# placing of one file overlaps the conversion of the next) and one large
# uncompressed image (the disk is told to start writing while the image is
# still being converted), with linkapply, which never forces its output, on
# the same image beside them. The folder is converted to LZW, as
# bench-batch.sh converts it; the large image uncompressed, where the disk
# has the most to write. Prints Markdown: median wall times and ratios.
#
# Usage: bench/bench-sync.sh [options]
#   -n N        runs of each command, taken in turns; the median is reported
#               (default 5)
#   -f N        images in the folder (default 200)
#   -s WxH      their size (default 640x400)
#   -l WxH      the size of the large image (default 6000x4000)
#   -j N        files at once (default: the processors)
#   -w DIR      work folder, on the disk to measure; images made there are
#               reused (default build/bench-sync)
#   -b DIR      time the programs of this build folder as they are (default:
#               build the release build in build/)
#   -h          this help
# Not a test: the timings depend on the machine, its disk and what else runs
# on it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

RUNS=5
FILES=200
SIZE=640x400
LARGE=6000x4000
JOBS_AT_ONCE="$(nproc)"
WORK="$ROOT/build/bench-sync"
BUILD=""

while getopts ":n:f:s:l:j:w:b:h" option; do
    case "$option" in
        n) RUNS="$OPTARG" ;;
        f) FILES="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        l) LARGE="$OPTARG" ;;
        j) JOBS_AT_ONCE="$OPTARG" ;;
        w) WORK="$OPTARG" ;;
        b) BUILD="$OPTARG" ;;
        h) usage; exit 0 ;;
        :) die "option -$OPTARG needs a value (see -h)" ;;
        *) die "unknown option -$OPTARG (see -h)" ;;
    esac
done
whole_numbers "$RUNS" "$FILES" "$JOBS_AT_ONCE"
read_size -s "$SIZE" WIDTH HEIGHT
read_size -l "$LARGE" LARGE_WIDTH LARGE_HEIGHT

use_build "$BUILD"
LINKCONVERT="$BUILD/linkconvert/linkconvert"
LINKAPPLY="$BUILD/linkapply/linkapply"
MAKE_IMAGE="$BUILD/bench/make_bench_image"
for program in "$LINKCONVERT" "$LINKAPPLY" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done
# The bundled RGB to CMYK link: what is timed here is the disk, not the link.
LINK="$ROOT/samples/srgb-to-cmyk.icc"

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
FOLDER="$WORK/photos-$FILES-$SIZE"
BIG="$WORK/large-$LARGE.tif"
if [ ! -f "$FOLDER/.complete" ]; then
    echo "Making $FILES images of $SIZE in $FOLDER" >&2
    rm -rf "$FOLDER"
    mkdir -p "$FOLDER"
    "$MAKE_IMAGE" "$WORK/one.tif" "$WIDTH" "$HEIGHT" 3 >/dev/null
    for i in $(seq -w 1 "$FILES"); do
        cp "$WORK/one.tif" "$FOLDER/photo-$i.tif"
    done
    touch "$FOLDER/.complete"
fi
[ -s "$BIG" ] || "$MAKE_IMAGE" "$BIG" "$LARGE_WIDTH" "$LARGE_HEIGHT" 3 >/dev/null

# The runs, by name: each is timed RUNS times, all of them in turns.
declare -A COMMAND_OF
NAMES=(batch-sync batch-nosync large-sync large-nosync large-linkapply)
OUT="$WORK/out"
# The batch as bench-batch.sh runs it (LZW); the large image uncompressed,
# where the disk has the most to write.
COMMAND_OF[batch-sync]="$LINKCONVERT -q --compress lzw -j $JOBS_AT_ONCE -l $LINK -o $OUT $FOLDER"
COMMAND_OF[batch-nosync]="$LINKCONVERT -q --no-sync --compress lzw -j $JOBS_AT_ONCE -l $LINK -o $OUT $FOLDER"
COMMAND_OF[large-sync]="$LINKCONVERT -q --compress none -l $LINK -o $OUT/large.tif $BIG"
COMMAND_OF[large-nosync]="$LINKCONVERT -q --no-sync --compress none -l $LINK -o $OUT/large.tif $BIG"
COMMAND_OF[large-linkapply]="$LINKAPPLY $BIG $OUT/large.tif $LINK 0"

declare -A TIMES_OF
echo "Timing ($RUNS runs of each, in turns; $JOBS_AT_ONCE files at once)" >&2
for ((run = 0; run < RUNS; run++)); do
    for name in "${NAMES[@]}"; do
        rm -rf "$OUT"
        mkdir -p "$OUT"
        # What an earlier run left for the disk to write is written first,
        # so that no run pays for the one before it.
        sync
        # shellcheck disable=SC2086
        start=$(date +%s.%N)
        ${COMMAND_OF[$name]} >/dev/null 2>"$WORK/stderr.txt" || { cat "$WORK/stderr.txt" >&2; die "$name failed"; }
        end=$(date +%s.%N)
        TIMES_OF[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
    done
done
rm -rf "$OUT"

declare -A MEDIAN_OF
for name in "${NAMES[@]}"; do
    # shellcheck disable=SC2086  # the times are words of one string
    MEDIAN_OF[$name]="$(median ${TIMES_OF[$name]})"
    echo "  $name: ${MEDIAN_OF[$name]} s (${TIMES_OF[$name]})" >&2
done
cat <<EOF2

| Run | Wall time (s), median of $RUNS |
|---|---|
| linkconvert, $FILES files of $SIZE, -j $JOBS_AT_ONCE, LZW, forced to disk | ${MEDIAN_OF[batch-sync]} |
| the same with --no-sync | ${MEDIAN_OF[batch-nosync]} |
| linkconvert, one $LARGE image, uncompressed, forced to disk | ${MEDIAN_OF[large-sync]} |
| the same with --no-sync | ${MEDIAN_OF[large-nosync]} |
| linkapply, the same image, uncompressed | ${MEDIAN_OF[large-linkapply]} |

- batch, forced / not forced: $(ratio "${MEDIAN_OF[batch-sync]}" "${MEDIAN_OF[batch-nosync]}")×
- one large image, forced / not forced: $(ratio "${MEDIAN_OF[large-sync]}" "${MEDIAN_OF[large-nosync]}")×
- one large image, forced / linkapply: $(ratio "${MEDIAN_OF[large-sync]}" "${MEDIAN_OF[large-linkapply]}")×
EOF2
