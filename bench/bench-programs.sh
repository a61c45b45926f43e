#!/usr/bin/env bash
# Times linkapply and cmyklink on large images against tools that do the same
# work (lcms2's tificc, Argyll's cctiff) and against libtiff's tiffcp, which
# only writes the file, and prints the results as Markdown: the median wall
# time and peak memory of each run, and the ratios tracked between releases.
# The Deflate and ZSTD outputs, which linkapply does not write, are timed
# through the conversion job (bench/convert_with_policy) and linkconvert
# --compress against tiffcp writing the same CMYK pixels with the same codec
# and predictor. It also checks that one
# thread and the default thread count write the same bytes, and that those
# outputs hold the pixels of the uncompressed one.
#
# Usage: bench/bench-programs.sh [options]
#   -n N        runs of each command; the median is reported (default 5)
#   -w DIR      work folder for images, links and outputs; what is there is
#               reused (default build/bench-work)
#   -s WxH      image size (default 6000x4000)
#   -b DIR      time the programs of this build folder as they are, without
#               building (default: build the release build in build/)
#   -h          this help
# The environment reaches the programs, e.g. LINK_KERNEL=scalar.
# Not a test: the timings depend on the machine and on what else runs on it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

RUNS=5
WORK="$ROOT/build/bench-work"
SIZE=6000x4000
BUILD=""


while getopts ":n:w:s:b:h" option; do
    case "$option" in
        n) RUNS="$OPTARG" ;;
        w) WORK="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        b) BUILD="$OPTARG" ;;
        h) usage; exit 0 ;;
        :) die "option -$OPTARG needs a value (see -h)" ;;
        *) die "unknown option -$OPTARG (see -h)" ;;
    esac
done
shift $((OPTIND - 1))
[ "$#" -eq 0 ] || die "unexpected argument: $1 (see -h)"
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n wants a positive whole number, not '$RUNS'"
read_size -s "$SIZE" WIDTH HEIGHT

# --- Tools -------------------------------------------------------------------

SRGB=/usr/share/color/icc/colord/sRGB.icc
PRESS_CMYK=/usr/share/color/icc/ghostscript/default_cmyk.icc
OTHER_CMYK=/usr/share/color/icc/ghostscript/ps_cmyk.icc
TIME=/usr/bin/time

PEER_PACKAGES=(liblcms2-utils libtiff-tools argyll time colord-data libgs-common)
use_build "$BUILD" "${PEER_PACKAGES[@]}"

LINKAPPLY="$BUILD/linkapply/linkapply"
LINKCONVERT="$BUILD/linkconvert/linkconvert"
CMYKLINK="$BUILD/cmyklink/cmyklink"
LINKINFO="$BUILD/linkinfo/linkinfo"
# Another tree's build may predate the image generator; this tree's serves.
MAKE_IMAGE="$BUILD/bench/make_bench_image"
[ -x "$MAKE_IMAGE" ] || MAKE_IMAGE="$ROOT/build/bench/make_bench_image"
# Without it (a build that predates it) the codec runs are skipped.
CONVERT_WITH_POLICY="$BUILD/bench/convert_with_policy"
for program in "$LINKAPPLY" "$CMYKLINK" "$LINKINFO" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done
[ -x "$TIME" ] || die "$TIME is missing (Debian package: time)"
for tool in linkicc tificc tiffcp tiffcmp cctiff od; do
    command -v "$tool" >/dev/null || die "$tool is missing (Debian packages: ${PEER_PACKAGES[*]})"
done
for profile in "$SRGB" "$PRESS_CMYK" "$OTHER_CMYK"; do
    [ -f "$profile" ] || die "$profile is missing (Debian packages: colord-data, libgs-common)"
done

# --- Inputs ------------------------------------------------------------------

mkdir -p "$WORK/out"
WORK="$(cd "$WORK" && pwd)"
OUT="$WORK/out"
LOG="$WORK/last-command.log"

# make_once TARGET COMMAND...: runs the command, which writes "$TARGET.part",
# unless TARGET exists; an interrupted run leaves no half-written input behind.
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

RGB="$WORK/rgb-$SIZE.tif"
RGB_LZW="$WORK/rgb-$SIZE-lzw.tif"
CMYK="$WORK/cmyk-$SIZE.tif"
CMYK_LZW="$WORK/cmyk-$SIZE-lzw.tif"
RGB_LINK="$WORK/srgb-to-default-cmyk.icc"
CMYK_LINK="$WORK/default-cmyk-to-ps-cmyk.icc"

make_once "$RGB" "$MAKE_IMAGE" "$RGB.part" "$WIDTH" "$HEIGHT" 3
make_once "$RGB_LZW" tiffcp -c lzw:2 "$RGB" "$RGB_LZW.part"
make_once "$CMYK" "$MAKE_IMAGE" "$CMYK.part" "$WIDTH" "$HEIGHT" 4
make_once "$CMYK_LZW" tiffcp -c lzw:2 "$CMYK" "$CMYK_LZW.part"
# Version 2.1 lut16 links, as the bundled sample link is made.
make_once "$RGB_LINK" linkicc -r 2.1 -t 0 -d "sRGB to default CMYK press" -o "$RGB_LINK.part" "$SRGB" "$PRESS_CMYK"
make_once "$CMYK_LINK" linkicc -r 2.1 -t 0 -d "default CMYK to PS CMYK" -o "$CMYK_LINK.part" "$PRESS_CMYK" "$OTHER_CMYK"

# What the A2B0 tag of a link holds, from its header bytes: type, channels,
# grid points and curve lengths. linkinfo gives the tag's offset.
describe_link() {
    local link="$1" offset type counts entries
    offset="$("$LINKINFO" "$link" | awk '/0x41324230/ { gsub(",", " "); print $(NF - 1) }')" ||
        die "linkinfo cannot read $link"
    [ -n "$offset" ] || die "$link has no A2B0 tag"
    type="$(od -An -c -j "$offset" -N 4 "$link" | tr -d ' ')"
    read -r -a counts <<<"$(od -An -tu1 -j $((offset + 8)) -N 3 "$link")"
    if [ "$type" = mft2 ]; then
        entries="$(od -An -tu1 -j $((offset + 48)) -N 4 "$link" | awk '{ print "curves " $1 * 256 + $2 "/" $3 * 256 + $4 }')"
    else
        entries="curves 256/256"
    fi
    echo "$type, ${counts[0]} -> ${counts[1]}, grid ${counts[2]}, $entries"
}

# --- Timing ------------------------------------------------------------------

declare -A WALL PEAK NOTE
KEYS=()

median_of_lines() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure KEY THREADS COMMAND...: runs the command RUNS times with
# LINK_THREADS=THREADS ("default": not set) and keeps the medians of the wall
# time and peak resident memory. Standard output is dropped (the programs show
# progress there); a failure shows the command's output and stops the script.
measure() {
    local key="$1" threads="$2"
    shift 2
    local walls=() peaks=() run wall peak
    local env_cmd=(env -u LINK_THREADS)
    [ "$threads" = default ] || env_cmd=(env LINK_THREADS="$threads")
    echo "Timing $key ($RUNS runs)" >&2
    for ((run = 0; run < RUNS; run++)); do
        if ! "${env_cmd[@]}" "$TIME" -f '%e %M' -o "$WORK/time.txt" "$@" >"$LOG" 2>&1; then
            cat "$LOG" "$WORK/time.txt" >&2 || true
            die "$key failed: $*"
        fi
        read -r wall peak < <(tail -n 1 "$WORK/time.txt")
        walls+=("$wall")
        peaks+=("$peak")
    done
    WALL[$key]="$(printf '%s\n' "${walls[@]}" | median_of_lines)"
    PEAK[$key]="$(printf '%s\n' "${peaks[@]}" | median_of_lines)"
    KEYS+=("$key")
}

skip() {
    NOTE[$1]="$2"
    KEYS+=("$1")
}

# RGB -> CMYK through linkapply: every input and output compression, on one
# thread and on the default count.
declare -A IN_FILE=([none]="$RGB" [lzw]="$RGB_LZW")
declare -A OUT_FLAG=([none]=0 [lzw]=1)
for src in none lzw; do
    for dst in lzw none; do
        for threads in 1 default; do
            measure "linkapply $src->$dst t=$threads" "$threads" \
                "$LINKAPPLY" "${IN_FILE[$src]}" "$OUT/linkapply-$src-$dst-$threads.tif" "$RGB_LINK" "${OUT_FLAG[$dst]}"
        done
    done
done

# Writing a CMYK image of the same size at all, from the uncompressed result.
CMYK_RESULT="$OUT/linkapply-none-none-1.tif"
measure "tiffcp -c lzw:2" default tiffcp -c lzw:2 "$CMYK_RESULT" "$OUT/tiffcp-lzw.tif"
measure "tiffcp -c none" default tiffcp -c none "$CMYK_RESULT" "$OUT/tiffcp-none.tif"

# Deflate and ZSTD with the horizontal predictor at the codecs' default
# levels, from the uncompressed RGB image, against tiffcp writing the CMYK
# result with the same codec, predictor and level.
declare -A PEER_CODEC=([deflate]=zip [zstd]=zstd)
for codec in deflate zstd; do
    for threads in 1 default; do
        key="job RGB->CMYK, none->$codec+pred t=$threads"
        if [ -x "$CONVERT_WITH_POLICY" ]; then
            measure "$key" "$threads" \
                "$CONVERT_WITH_POLICY" -c "$codec" -p 1 "$RGB" "$OUT/job-$codec-$threads.tif" "$RGB_LINK"
        else
            skip "$key" "$CONVERT_WITH_POLICY is missing: this build predates it"
        fi
    done
    # The same through the program that offers the codec on its command line.
    if [ -x "$LINKCONVERT" ]; then
        measure "linkconvert RGB->CMYK, none->$codec+pred" default \
            "$LINKCONVERT" -q --compress "$codec" -l "$RGB_LINK" -o "$OUT/linkconvert-$codec.tif" "$RGB"
    else
        skip "linkconvert RGB->CMYK, none->$codec+pred" "$LINKCONVERT is missing: this build predates it"
    fi
    measure "tiffcp -c ${PEER_CODEC[$codec]}:2" default \
        tiffcp -c "${PEER_CODEC[$codec]}:2" "$CMYK_RESULT" "$OUT/tiffcp-$codec.tif"
done

# tificc keeps the input's compression (LZW with predictor from the LZW copy).
measure "tificc none->none" default tificc -l "$RGB_LINK" "$RGB" "$OUT/tificc-none.tif"
measure "tificc lzw->lzw" default tificc -l "$RGB_LINK" "$RGB_LZW" "$OUT/tificc-lzw.tif"

# cctiff takes a device link like any profile of the chain; it writes LZW
# without predictor unless -N asks for uncompressed output.
if cctiff -N "$RGB_LINK" "$RGB" "$OUT/cctiff-probe.tif" >"$LOG" 2>&1; then
    measure "cctiff -N none->none" default cctiff -N "$RGB_LINK" "$RGB" "$OUT/cctiff-none.tif"
    measure "cctiff none->lzw" default cctiff "$RGB_LINK" "$RGB" "$OUT/cctiff-lzw.tif"
else
    reason="cctiff cannot run here: $(tr '\n' ' ' <"$LOG" | cut -c1-150)"
    skip "cctiff -N none->none" "$reason"
    skip "cctiff none->lzw" "$reason"
fi
rm -f "$OUT/cctiff-probe.tif"

# CMYK -> CMYK, all from the LZW copy.
measure "cmyklink 4->4 lzw->lzw" default "$CMYKLINK" "$CMYK_LZW" "$OUT/cmyklink-44.tif" "$CMYK_LINK"
measure "linkapply 4->4 lzw->lzw" default "$LINKAPPLY" "$CMYK_LZW" "$OUT/linkapply-44.tif" "$CMYK_LINK" 1
measure "tificc 4->4 lzw->lzw" default tificc -l "$CMYK_LINK" "$CMYK_LZW" "$OUT/tificc-44.tif"

# --- Report ------------------------------------------------------------------

mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
# wall_ratio A B: A's median wall time over B's, or "n/a" when either was skipped.
wall_ratio() {
    if [ -n "${WALL[$1]:-}" ] && [ -n "${WALL[$2]:-}" ]; then
        awk -v a="${WALL[$1]}" -v b="${WALL[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
    else
        echo "n/a"
    fi
}

rgb_link="$(describe_link "$RGB_LINK")"
cmyk_link="$(describe_link "$CMYK_LINK")"
commit="$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
git -C "$ROOT" diff --quiet HEAD 2>/dev/null || commit="$commit (with local changes)"
cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)"

echo
echo "## Programs against peers, ${WIDTH}x${HEIGHT} pixels"
echo
echo "- $(date -u '+%Y-%m-%d %H:%M UTC'), source $commit, programs from $BUILD"
echo "- $(nproc) processors${cpu:+ ($cpu)}; default thread count: LINK_THREADS unset${LINK_KERNEL:+; LINK_KERNEL=$LINK_KERNEL}"
echo "- RGB->CMYK link: $rgb_link"
echo "- CMYK->CMYK link: $cmyk_link"
echo "- median of $RUNS runs each; peak memory is the peak resident set, which"
echo "  for a tool that memory-maps its input includes the file's pages;"
echo "  tiffcp copies linkapply's uncompressed CMYK result"
echo
echo "| run | wall s | peak MiB |"
echo "| --- | ---: | ---: |"
for key in "${KEYS[@]}"; do
    if [ -n "${NOTE[$key]:-}" ]; then
        echo "| $key | skipped | |"
    else
        echo "| $key | ${WALL[$key]} | $(mib "${PEAK[$key]}") |"
    fi
done
for key in "${KEYS[@]}"; do
    [ -z "${NOTE[$key]:-}" ] || printf '\n- %s skipped: %s\n' "$key" "${NOTE[$key]}"
done
echo
echo "| ratio of wall times | 1 thread | default threads |"
echo "| --- | ---: | ---: |"
for pair in \
    "linkapply LZW / tiffcp -c lzw:2|linkapply none->lzw t=1|linkapply none->lzw t=default|tiffcp -c lzw:2" \
    "linkapply LZW in -> LZW out / tificc|linkapply lzw->lzw t=1|linkapply lzw->lzw t=default|tificc lzw->lzw" \
    "linkapply uncompressed / tificc|linkapply none->none t=1|linkapply none->none t=default|tificc none->none" \
    "linkapply uncompressed / cctiff -N|linkapply none->none t=1|linkapply none->none t=default|cctiff -N none->none"; do
    IFS='|' read -r label one many peer <<<"$pair"
    echo "| $label | $(wall_ratio "$one" "$peer") | $(wall_ratio "$many" "$peer") |"
done
echo "| 4->4 cmyklink LZW / tificc | | $(wall_ratio "cmyklink 4->4 lzw->lzw" "tificc 4->4 lzw->lzw") |"
echo "| 4->4 linkapply LZW / tificc | | $(wall_ratio "linkapply 4->4 lzw->lzw" "tificc 4->4 lzw->lzw") |"
for codec in deflate zstd; do
    peer="tiffcp -c ${PEER_CODEC[$codec]}:2"
    echo "| job $codec+pred / $peer | $(wall_ratio "job RGB->CMYK, none->$codec+pred t=1" "$peer") |" \
        "$(wall_ratio "job RGB->CMYK, none->$codec+pred t=default" "$peer") |"
    echo "| linkconvert --compress $codec / $peer | | $(wall_ratio "linkconvert RGB->CMYK, none->$codec+pred" "$peer") |"
done
echo
# The files' sizes: the same strips, so the codecs' own work shows.
megabytes() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
for codec in deflate zstd; do
    if [ -f "$OUT/job-$codec-default.tif" ]; then
        echo "- $codec with predictor: $(megabytes "$OUT/job-$codec-default.tif") MB from the job," \
            "$(megabytes "$OUT/tiffcp-$codec.tif") MB from tiffcp -c ${PEER_CODEC[$codec]}:2"
    fi
done
echo
identical=1
for src in none lzw; do
    for dst in lzw none; do
        if cmp -s "$OUT/linkapply-$src-$dst-1.tif" "$OUT/linkapply-$src-$dst-default.tif"; then
            echo "- linkapply $src->$dst: 1 thread and the default thread count wrote byte-identical files"
        else
            echo "- linkapply $src->$dst: 1 thread and the default thread count wrote DIFFERENT files"
            identical=0
        fi
    done
done
for codec in deflate zstd; do
    [ -f "$OUT/job-$codec-1.tif" ] || continue
    if cmp -s "$OUT/job-$codec-1.tif" "$OUT/job-$codec-default.tif"; then
        echo "- job $codec: 1 thread and the default thread count wrote byte-identical files"
    else
        echo "- job $codec: 1 thread and the default thread count wrote DIFFERENT files"
        identical=0
    fi
    # tiffcmp -t lists the tags that differ (compression, predictor, strip
    # size) and fails only when the decoded pixels do.
    if tiffcmp -t "$OUT/job-$codec-default.tif" "$CMYK_RESULT" >"$LOG" 2>&1; then
        echo "- job $codec: decodes to the pixels of linkapply's uncompressed output"
    else
        echo "- job $codec: does NOT decode to the pixels of linkapply's uncompressed output"
        identical=0
    fi
done
[ "$identical" -eq 1 ] || exit 1
