#!/usr/bin/env bash
# Times linkconvert on a folder of many photo-like images against what a
# print shop would otherwise run: GNU parallel starting linkapply once per
# file with as many jobs, and a shell loop of lcms2's tificc; and linkconvert
# on one large image against linkapply (time and peak memory). Prints
# Markdown: the median wall time of each, and the ratios.
#
# Usage: bench/bench-batch.sh [options]
#   -n N        runs of each command; the median is reported (default 3)
#   -f N        images in the folder (default 200)
#   -s WxH      their size (default 640x400)
#   -l WxH      the size of the large image (default 6000x4000)
#   -j N        files at once for linkconvert and parallel (default: the
#               processors)
#   -w DIR      work folder; images made there are reused (default
#               build/bench-batch)
#   -b DIR      time the programs of this build folder as they are (default:
#               build the release build in build/)
#   -h          this help
# Not a test: the timings depend on the machine and on what else runs on it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

RUNS=3
FILES=200
SIZE=640x400
LARGE=6000x4000
JOBS_AT_ONCE="$(nproc)"
WORK="$ROOT/build/bench-batch"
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

SRGB=/usr/share/color/icc/colord/sRGB.icc
PRESS_CMYK=/usr/share/color/icc/ghostscript/default_cmyk.icc
TIME=/usr/bin/time
PEER_PACKAGES=(liblcms2-utils parallel time colord-data libgs-common)
use_build "$BUILD" "${PEER_PACKAGES[@]}"
LINKCONVERT="$BUILD/linkconvert/linkconvert"
LINKAPPLY="$BUILD/linkapply/linkapply"
MAKE_IMAGE="$BUILD/bench/make_bench_image"
for program in "$LINKCONVERT" "$LINKAPPLY" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done

# --- Inputs: the folder, the large image and the link -------------------------

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
FOLDER="$WORK/photos-$FILES-$SIZE"
BIG="$WORK/large-$LARGE.tif"
LINK="$WORK/srgb-to-default-cmyk.icc"
if [ ! -f "$FOLDER/.complete" ]; then
    echo "Making $FILES images of $SIZE in $FOLDER" >&2
    rm -rf "$FOLDER"
    mkdir -p "$FOLDER"
    # One photo-like image, copied: every file costs the same, as the
    # folders of one shoot do.
    "$MAKE_IMAGE" "$WORK/one.tif" "$WIDTH" "$HEIGHT" 3 >/dev/null
    for i in $(seq -w 1 "$FILES"); do
        cp "$WORK/one.tif" "$FOLDER/photo-$i.tif"
    done
    touch "$FOLDER/.complete"
fi
[ -s "$BIG" ] || "$MAKE_IMAGE" "$BIG" "$LARGE_WIDTH" "$LARGE_HEIGHT" 3 >/dev/null
[ -s "$LINK" ] || linkicc -r 2.1 -t 0 -o "$LINK" "$SRGB" "$PRESS_CMYK" >/dev/null

# --- Timing ------------------------------------------------------------------

# measure NAME COMMAND...: runs the command RUNS times after emptying the
# output folder, and records the median wall time and its peak memory.
declare -A SECONDS_OF MEMORY_OF
OUT="$WORK/out"
measure() {
    local name="$1"
    shift
    local times=() memory=0 run
    for ((run = 0; run < RUNS; run++)); do
        rm -rf "$OUT"
        mkdir -p "$OUT"
        "$TIME" -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt" ||
            { cat "$WORK/stderr.txt" >&2; die "$name failed"; }
        local elapsed peak
        read -r elapsed peak <"$WORK/time.txt"
        times+=("$elapsed")
        memory="$peak"
    done
    SECONDS_OF[$name]="$(median "${times[@]}")"
    MEMORY_OF[$name]="$memory"
    echo "  $name: ${SECONDS_OF[$name]} s" >&2
}

echo "Timing ($RUNS runs each, $JOBS_AT_ONCE files at once)" >&2
# linkconvert writes LZW, as linkapply does (tificc keeps the inputs'
# uncompressed form, which costs it less).
measure linkconvert "$LINKCONVERT" -q --compress lzw -j "$JOBS_AT_ONCE" -l "$LINK" -o "$OUT" "$FOLDER"
# The same conversion one process per file, as a shell script would do it.
measure parallel-linkapply sh -c 'ls "$1" | grep "\.tif$" | parallel -j "$2" "$3" "$1"/{} "$4"/{} "$5"' sh \
    "$FOLDER" "$JOBS_AT_ONCE" "$LINKAPPLY" "$OUT" "$LINK"
measure tificc-loop sh -c 'for f in "$1"/*.tif; do tificc -l "$3" "$f" "$2/$(basename "$f")" || exit 1; done' sh \
    "$FOLDER" "$OUT" "$LINK"
measure linkconvert-large "$LINKCONVERT" -q --compress lzw -l "$LINK" -o "$OUT/large.tif" "$BIG"
measure linkapply-large "$LINKAPPLY" "$BIG" "$OUT/large.tif" "$LINK"

cat <<EOF2

| Run | Wall time (s) | Peak memory (MiB) |
|---|---|---|
| linkconvert, $FILES files of $SIZE, -j $JOBS_AT_ONCE, LZW | ${SECONDS_OF[linkconvert]} | $((MEMORY_OF[linkconvert] / 1024)) |
| GNU parallel -j $JOBS_AT_ONCE, linkapply per file | ${SECONDS_OF[parallel-linkapply]} | $((MEMORY_OF[parallel-linkapply] / 1024)) |
| shell loop of tificc | ${SECONDS_OF[tificc-loop]} | $((MEMORY_OF[tificc-loop] / 1024)) |
| linkconvert, one $LARGE image, LZW | ${SECONDS_OF[linkconvert-large]} | $((MEMORY_OF[linkconvert-large] / 1024)) |
| linkapply, one $LARGE image | ${SECONDS_OF[linkapply-large]} | $((MEMORY_OF[linkapply-large] / 1024)) |

- parallel linkapply / linkconvert: $(ratio "${SECONDS_OF[parallel-linkapply]}" "${SECONDS_OF[linkconvert]}")×
- tificc loop / linkconvert: $(ratio "${SECONDS_OF[tificc-loop]}" "${SECONDS_OF[linkconvert]}")×
- linkconvert / linkapply on one large image: $(ratio "${SECONDS_OF[linkconvert-large]}" "${SECONDS_OF[linkapply-large]}")× the time
EOF2
