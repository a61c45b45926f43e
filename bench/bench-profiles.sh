#!/usr/bin/env bash
# Times linkconvert --to, which builds one device link per source profile and
# converts through it, on a folder of photo-like images of two embedded
# profiles (half sRGB, half Adobe RGB) against a shell loop of lcms2's tificc
# converting each file from its embedded profile to the same destination.
# Prints Markdown: the median wall time of each, the ratio, and the seconds
# linkconvert spent building its links (from its report).
#
# Usage: bench/bench-profiles.sh [options]
#   -n N        runs of each command; the median is reported (default 3)
#   -f N        images in the folder (default 200)
#   -s WxH      their size (default 640x400)
#   -d PROFILE  the destination profile (default ghostscript's default_cmyk)
#   -j N        files at once for linkconvert (default: the processors)
#   -w DIR      work folder; images made there are reused (default
#               build/bench-profiles)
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
DESTINATION=/usr/share/color/icc/ghostscript/default_cmyk.icc
JOBS_AT_ONCE="$(nproc)"
WORK="$ROOT/build/bench-profiles"
BUILD=""

while getopts ":n:f:s:d:j:w:b:h" option; do
    case "$option" in
        n) RUNS="$OPTARG" ;;
        f) FILES="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        d) DESTINATION="$OPTARG" ;;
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

SRGB=/usr/share/color/icc/colord/sRGB.icc
ADOBE_RGB=/usr/share/color/icc/colord/AdobeRGB1998.icc
TIME=/usr/bin/time
PEER_PACKAGES=(liblcms2-utils time colord-data libgs-common)
use_build "$BUILD" "${PEER_PACKAGES[@]}"
[ -f "$DESTINATION" ] || die "no destination profile $DESTINATION"
LINKCONVERT="$BUILD/linkconvert/linkconvert"
MAKE_IMAGE="$BUILD/bench/make_bench_image"
for program in "$LINKCONVERT" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done

# --- Inputs: one photo-like image tagged each way, copied -----------------------

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
FOLDER="$WORK/photos-$FILES-$SIZE"
if [ ! -f "$FOLDER/.complete" ]; then
    echo "Making $FILES images of $SIZE in $FOLDER" >&2
    rm -rf "$FOLDER"
    mkdir -p "$FOLDER"
    "$MAKE_IMAGE" "$WORK/one.tif" "$WIDTH" "$HEIGHT" 3 >/dev/null
    # tificc -e embeds its output profile: the same photo as an sRGB file
    # and as an Adobe RGB one.
    tificc -e -i "$SRGB" -o "$SRGB" "$WORK/one.tif" "$WORK/srgb.tif" >/dev/null
    tificc -e -i "$SRGB" -o "$ADOBE_RGB" "$WORK/one.tif" "$WORK/adobe.tif" >/dev/null
    for i in $(seq -w 1 "$FILES"); do
        if ((10#$i % 2)); then
            cp "$WORK/srgb.tif" "$FOLDER/photo-$i.tif"
        else
            cp "$WORK/adobe.tif" "$FOLDER/photo-$i.tif"
        fi
    done
    touch "$FOLDER/.complete"
fi

# --- Timing ------------------------------------------------------------------

declare -A SECONDS_OF
OUT="$WORK/out"
measure() {
    local name="$1"
    shift
    local times=() run
    for ((run = 0; run < RUNS; run++)); do
        rm -rf "$OUT"
        mkdir -p "$OUT"
        "$TIME" -f "%e" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt" ||
            { cat "$WORK/stderr.txt" >&2; die "$name failed"; }
        times+=("$(cat "$WORK/time.txt")")
    done
    SECONDS_OF[$name]="$(median "${times[@]}")"
    echo "  $name: ${SECONDS_OF[$name]} s" >&2
}

echo "Timing ($RUNS runs each, $JOBS_AT_ONCE files at once for linkconvert)" >&2
# Both keep the inputs' uncompressed form; tificc takes each file's embedded
# profile as its input profile.
measure linkconvert "$LINKCONVERT" -q -j "$JOBS_AT_ONCE" --to "$DESTINATION" -o "$OUT" --report "$WORK/report.json" \
    "$FOLDER"
BUILDING="$(sed -n 's/^ *"seconds_building": \([0-9.e+-]*\),*$/\1/p' "$WORK/report.json" | xargs printf '%.2f')"
BUILT="$(sed -n 's/^ *"links_built": \([0-9]*\),*$/\1/p' "$WORK/report.json")"
measure tificc-loop sh -c 'for f in "$1"/*.tif; do tificc -o "$3" "$f" "$2/$(basename "$f")" || exit 1; done' sh \
    "$FOLDER" "$OUT" "$DESTINATION"

cat <<EOF2

| Run ($FILES files of $SIZE, two embedded profiles, to $(basename "$DESTINATION")) | Wall time (s) |
|---|---|
| linkconvert --to, -j $JOBS_AT_ONCE ($BUILT links built in $BUILDING s of thread time) | ${SECONDS_OF[linkconvert]} |
| shell loop of tificc -o | ${SECONDS_OF[tificc-loop]} |

- linkconvert / tificc loop: $(ratio "${SECONDS_OF[linkconvert]}" "${SECONDS_OF[tificc-loop]}") of its time
EOF2
