#!/usr/bin/env bash
# Converts a tall generated image whose output passes 4 GiB, past which a
# classic TIFF's 32-bit offsets cannot reach, through the conversion job
# (bench/convert_with_policy, BigTIFF left to its automatic choice), and
# prints as Markdown the wall time, peak memory and output size of each
# codec. Each output must be a BigTIFF whose pixels are right to the last
# row: the image is one band of rows repeated, so every converted row must
# equal the one a band above it, and the first band the conversion of the
# band alone.
#
# Usage: bench/bench-bigtiff.sh [options]
#   -w DIR      work folder; the input (3.2 GB at the default size) stays
#               there for later runs, the outputs are removed
#               (default build/bench-work)
#   -s WxH      image size (default 6000x180000: 4.32 GB of CMYK pixels)
#   -c LIST     output codecs, comma-separated, of none, lzw, deflate, zstd
#               and packbits (default none,zstd)
#   -k          keep the outputs
#   -b DIR      time the tools of this build folder as they are, without
#               building (default: build the release build in build/)
#   -h          this help
# Needs about 12 GB free in the work folder at the default size.
# Not a test: the timings depend on the machine and on what else runs on it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

WORK="$ROOT/build/bench-work"
SIZE=6000x180000
CODECS=none,zstd
KEEP=0
BUILD=""
BAND_ROWS=4000


while getopts ":w:s:c:kb:h" option; do
    case "$option" in
        w) WORK="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        c) CODECS="$OPTARG" ;;
        k) KEEP=1 ;;
        b) BUILD="$OPTARG" ;;
        h) usage; exit 0 ;;
        :) die "option -$OPTARG needs a value (see -h)" ;;
        *) die "unknown option -$OPTARG (see -h)" ;;
    esac
done
shift $((OPTIND - 1))
[ "$#" -eq 0 ] || die "unexpected argument: $1 (see -h)"
read_size -s "$SIZE" WIDTH HEIGHT
IFS=',' read -r -a CODEC_LIST <<<"$CODECS"
for codec in "${CODEC_LIST[@]}"; do
    [[ "$codec" =~ ^(none|lzw|deflate|zstd|packbits)$ ]] || die "unknown codec '$codec' (see -h)"
done
[ "$BAND_ROWS" -le "$HEIGHT" ] || BAND_ROWS="$HEIGHT"

# --- Tools -------------------------------------------------------------------

SRGB=/usr/share/color/icc/colord/sRGB.icc
PRESS_CMYK=/usr/share/color/icc/ghostscript/default_cmyk.icc
TIME=/usr/bin/time
PEER_PACKAGES=(liblcms2-utils libtiff-tools time colord-data libgs-common)
use_build "$BUILD" "${PEER_PACKAGES[@]}"
CONVERT="$BUILD/bench/convert_with_policy"
MAKE_IMAGE="$BUILD/bench/make_bench_image"
for program in "$CONVERT" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done

# --- Inputs ------------------------------------------------------------------

mkdir -p "$WORK/out"
WORK="$(cd "$WORK" && pwd)"
OUT="$WORK/out"
LOG="$WORK/last-command.log"

make_once() {
    local target="$1"
    shift
    [ -s "$target" ] && return 0
    echo "Making $target" >&2
    if ! "$@" >"$LOG" 2>&1; then
        cat "$LOG" >&2
        die "could not make $target"
    fi
    mv "$target.part" "$target"
}

TALL="$WORK/rgb-$SIZE-band$BAND_ROWS.tif"
BAND="$WORK/rgb-${WIDTH}x$BAND_ROWS-band$BAND_ROWS.tif"
LINK="$WORK/srgb-to-default-cmyk.icc"
make_once "$TALL" "$MAKE_IMAGE" "$TALL.part" "$WIDTH" "$HEIGHT" 3 "$BAND_ROWS"
make_once "$BAND" "$MAKE_IMAGE" "$BAND.part" "$WIDTH" "$BAND_ROWS" 3 "$BAND_ROWS"
make_once "$LINK" linkicc -r 2.1 -t 0 -d "sRGB to default CMYK press" -o "$LINK.part" "$SRGB" "$PRESS_CMYK"
BAND_OUT="$OUT/bigtiff-band.tif"
"$CONVERT" -c none -8 no "$BAND" "$BAND_OUT" "$LINK" >"$LOG" 2>&1 || { cat "$LOG" >&2; die "the band does not convert"; }

# --- Checks ------------------------------------------------------------------

# pixel_data FILE: "offset bytes" of an uncompressed image's strips, which
# must follow each other in the file.
pixel_data() {
    tiffinfo -s "$1" 2>/dev/null | awk '
        /^ *[0-9]+: \[/ {
            gsub(/[\[\],]/, " ")
            if (n > 0 && $2 != end) { bad = 1 }
            if (n == 0) { first = $2 }
            end = $2 + $3; n++
        }
        END { if (bad || n == 0) exit 1; printf "%.0f %.0f\n", first, end - first }'
}

# check_pixels FILE: every row equals the row a band above it, and the first
# band is the band converted alone.
check_pixels() {
    local file="$1" plain="$1" offset bytes band_offset band_bytes
    if [ "$(tiffinfo "$file" 2>/dev/null | awk '/Compression Scheme/ { print $3 }')" != None ]; then
        plain="$OUT/bigtiff-decoded.tif"
        tiffcp -8 -c none -r "$BAND_ROWS" "$file" "$plain" || return 1
    fi
    read -r offset bytes < <(pixel_data "$plain") || return 1
    read -r band_offset band_bytes < <(pixel_data "$BAND_OUT") || return 1
    local ok=0
    if [ "$bytes" -eq $((WIDTH * HEIGHT * 4)) ] &&
        cmp -s -n "$band_bytes" -i "$offset:$band_offset" "$plain" "$BAND_OUT" &&
        cmp -s -n $((bytes - band_bytes)) -i "$offset:$((offset + band_bytes))" "$plain" "$plain"; then
        ok=1
    fi
    [ "$plain" = "$file" ] || rm -f "$plain"
    [ "$ok" -eq 1 ]
}

# --- Runs --------------------------------------------------------------------

declare -A WALL PEAK BYTES VERDICT
for codec in "${CODEC_LIST[@]}"; do
    output="$OUT/bigtiff-$codec.tif"
    echo "Converting ${SIZE} to $codec" >&2
    if ! "$TIME" -f '%e %M' -o "$WORK/time.txt" "$CONVERT" -c "$codec" "$TALL" "$output" "$LINK" >"$LOG" 2>&1; then
        cat "$LOG" "$WORK/time.txt" >&2 || true
        die "the $codec conversion failed"
    fi
    read -r "WALL[$codec]" "PEAK[$codec]" < <(tail -n 1 "$WORK/time.txt")
    BYTES[$codec]="$(stat -c %s "$output")"
    version="$(od -An -tu1 -j 2 -N 1 "$output" | tr -d ' ')"
    echo "Checking the $codec output" >&2
    if [ "$version" != 43 ]; then
        VERDICT[$codec]="not a BigTIFF"
    elif check_pixels "$output"; then
        VERDICT[$codec]="BigTIFF, every row right"
    else
        VERDICT[$codec]="BigTIFF, WRONG PIXELS"
    fi
    [ "$KEEP" -eq 1 ] || rm -f "$output"
done
[ "$KEEP" -eq 1 ] || rm -f "$BAND_OUT"

# --- Report ------------------------------------------------------------------

commit="$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
git -C "$ROOT" diff --quiet HEAD 2>/dev/null || commit="$commit (with local changes)"
cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)"
echo
echo "## An output past 4 GiB, ${WIDTH}x${HEIGHT} pixels RGB -> CMYK"
echo
echo "- $(date -u '+%Y-%m-%d %H:%M UTC'), source $commit, tools from $BUILD"
echo "- $(nproc) processors${cpu:+ ($cpu)}; LINK_THREADS ${LINK_THREADS:-unset}"
echo "- input: uncompressed, a band of $BAND_ROWS rows repeated; $(awk -v b="$(stat -c %s "$TALL")" 'BEGIN { printf "%.2f", b / 1e9 }') GB"
echo
echo "| output | wall s | peak MiB | output GB | check |"
echo "| --- | ---: | ---: | ---: | --- |"
failed=0
for codec in "${CODEC_LIST[@]}"; do
    echo "| $codec | ${WALL[$codec]} | $(awk -v k="${PEAK[$codec]}" 'BEGIN { printf "%.1f", k / 1024 }') |" \
        "$(awk -v b="${BYTES[$codec]}" 'BEGIN { printf "%.2f", b / 1e9 }') | ${VERDICT[$codec]} |"
    [ "${VERDICT[$codec]}" = "BigTIFF, every row right" ] || failed=1
done
[ "$failed" -eq 0 ]
