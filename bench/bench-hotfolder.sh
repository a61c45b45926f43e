#!/usr/bin/env bash
# Times a burst dropped into a watched folder against a batch run over the
# same files: linkconvert --watch already running, the files moved in at
# once, until the last original is in done/; and linkconvert run once over
# the folder. Prints Markdown: the median of each and their ratio.
#
# Usage: bench/bench-hotfolder.sh [options]
#   -n N        runs of each; the median is reported (default 3)
#   -f N        images dropped at once (default 200)
#   -s WxH      their size (default 640x400)
#   -w DIR      work folder; images made there are reused (default
#               build/bench-hotfolder)
#   -b DIR      time the programs of this build folder as they are (default:
#               build the release build in build/)
#   -h          this help
# Not a test: the timings depend on the machine and on what else runs on it.
set -euo pipefail
shopt -s nullglob

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

RUNS=3
FILES=200
SIZE=640x400
WORK="$ROOT/build/bench-hotfolder"
BUILD=""


while getopts ":n:f:s:w:b:h" option; do
    case "$option" in
        n) RUNS="$OPTARG" ;;
        f) FILES="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        w) WORK="$OPTARG" ;;
        b) BUILD="$OPTARG" ;;
        h) usage; exit 0 ;;
        :) die "option -$OPTARG needs a value (see -h)" ;;
        *) die "unknown option -$OPTARG (see -h)" ;;
    esac
done
whole_numbers "$RUNS" "$FILES"
read_size -s "$SIZE" WIDTH HEIGHT

use_build "$BUILD"
LINKCONVERT="$BUILD/linkconvert/linkconvert"
MAKE_IMAGE="$BUILD/bench/make_bench_image"
for program in "$LINKCONVERT" "$MAKE_IMAGE"; do
    [ -x "$program" ] || die "$program is missing: build the release build (scripts/common.sh: build_release)"
done
LINK="$ROOT/samples/srgb-to-cmyk.icc"

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
PHOTOS="$WORK/photos-$FILES-$SIZE"
if [ ! -f "$PHOTOS/.complete" ]; then
    echo "Making $FILES images of $SIZE in $PHOTOS" >&2
    rm -rf "$PHOTOS"
    mkdir -p "$PHOTOS"
    "$MAKE_IMAGE" "$WORK/one.tif" "$WIDTH" "$HEIGHT" 3 >/dev/null
    for i in $(seq -w 1 "$FILES"); do
        cp "$WORK/one.tif" "$PHOTOS/photo-$i.tif"
    done
    touch "$PHOTOS/.complete"
fi

now() { date +%s.%N; }
# A descriptor nothing is ever written to: reading it with a timeout is a
# pause that starts no process.
exec {PAUSE}<> <(:)
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The batch: one run over the folder.
batch_once() {
    rm -rf "$WORK/out"
    local start end
    start="$(now)"
    "$LINKCONVERT" -q -l "$LINK" -o "$WORK/out" "$PHOTOS" 2>"$WORK/batch.err" ||
        { cat "$WORK/batch.err" >&2; die "the batch failed"; }
    end="$(now)"
    elapsed "$start" "$end"
}

# The burst: the files copied beside the watched folder first (not timed),
# then moved in at once; timed until the last original is in done/.
burst_once() {
    rm -rf "$WORK/in" "$WORK/out" "$WORK/staging" "$WORK/watch.log"
    mkdir -p "$WORK/in" "$WORK/staging"
    cp "$PHOTOS"/*.tif "$WORK/staging/"
    # On the disk before the clock starts, as the batch's inputs are: the
    # copy's write-back would otherwise compete with the outputs' flushes.
    sync
    "$LINKCONVERT" -l "$LINK" --watch "$WORK/in" -o "$WORK/out" --log "$WORK/watch.log" &
    local watcher=$!
    until grep -q "watching:" "$WORK/watch.log" 2>/dev/null; do sleep 0.02; done
    sleep 0.5
    local start end
    start="$(now)"
    mv "$WORK/staging"/*.tif "$WORK/in/"
    # Counted and waited for without starting a process (not even sleep),
    # which would take the processors the watcher needs.
    local done=()
    until [ "${#done[@]}" -ge "$FILES" ]; do
        read -r -t 0.01 -u "$PAUSE" || true
        done=("$WORK/in/done"/*.tif)
    done
    end="$(now)"
    kill -TERM "$watcher"
    wait "$watcher" || true
    if grep -q "failed:" "$WORK/watch.log"; then
        cat "$WORK/watch.log" >&2
        die "a file of the burst failed"
    fi
    elapsed "$start" "$end"
}

echo "Timing ($RUNS runs each, side by side)" >&2
batch=()
burst=()
for ((run = 0; run < RUNS; run++)); do
    batch+=("$(batch_once)")
    burst+=("$(burst_once)")
    echo "  run $((run + 1)): batch ${batch[-1]} s, burst ${burst[-1]} s" >&2
done
BATCH="$(median "${batch[@]}")"
BURST="$(median "${burst[@]}")"

cat <<EOF2

| Run | Wall time (s) |
|---|---|
| linkconvert, one batch run over $FILES files of $SIZE | $BATCH |
| linkconvert --watch (file events), the same files moved in at once, until the last is in done/ | $BURST |

- burst / batch: $(awk -v a="$BURST" -v b="$BATCH" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')×
EOF2
