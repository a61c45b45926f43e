#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the programs and the tests
# (scripts/build-windows.sh --tests), runs every test under wine with CTest,
# then checks that the Windows programs write the same bytes as the Linux
# build in build/ (output files and standard output), on the sample image and
# on a 6000 x 4000 image, with one thread and with the default count, and on
# the sample stored with each codec both builds read (Deflate, ZSTD, ...),
# and through links that linkconvert builds from profiles with Little CMS.
#
# Needs the Linux release build (scripts/test-all.sh makes it first; alone:
# `source scripts/common.sh; build_release`).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

LINUX="$ROOT/build"
for tool in linkapply/linkapply cmyklink/cmyklink linkconvert/linkconvert bench/make_bench_image; do
    if [ ! -x "$LINUX/$tool" ]; then
        echo "$LINUX/$tool is missing: build the Linux release first (build_release in scripts/common.sh)" >&2
        exit 1
    fi
done

# libtiff's tiffcp stores the sample with other codecs; colord-data and
# libgs-common give the profiles linkconvert builds links from.
ensure_packages libtiff-tools colord-data libgs-common
"$ROOT/scripts/build-windows.sh" --tests

use_build_wine_prefix
# One wine server for the whole stage instead of one per test program, which
# would start and stop it hundreds of times.
start_wine_server

echo "== Windows tests (under wine) =="
# Now and then wine fails to start a test program at all (it ends at once,
# with no output); a failed test is therefore run once more, and a test that
# fails twice fails the stage.
(cd "$ROOT/build-windows" && ctest --output-on-failure -j "$JOBS" --repeat until-pass:2)

echo "== Windows output bytes against the Linux build's =="
WIN="$ROOT/build-windows"
WORK="$WIN/bytes-check"
rm -rf "$WORK"
mkdir -p "$WORK"
"$LINUX/bench/make_bench_image" "$WORK/large-rgb.tif" 6000 4000 3
LINK="$ROOT/samples/srgb-to-cmyk.icc"
# How linkconvert gets its link: the sample link, unless a check builds one
# from profiles instead.
LINKCONVERT_LINK=(-l "$LINK")
# The sample as tiffcp stores it with each codec (JPEG strips of 16 rows).
declare -A STORED=([deflate]="-c zip:2" [zstd]="-c zstd:2" [packbits]="-c packbits" [jpeg]="-c jpeg -r 16")
for codec in "${!STORED[@]}"; do
    # shellcheck disable=SC2086 # the options are words
    tiffcp ${STORED[$codec]} "$ROOT/samples/sample-rgb.tif" "$WORK/sample-$codec.tif"
done

passed=0
failed=0
# convert SIDE PROGRAM IMAGE OUTPUT [extra argument]: one conversion by the
# Linux or the Windows PROGRAM, by its own command line (linkconvert quiet,
# so that its standard output is empty on both sides and no timing shows).
convert() {
    local side="$1" program="$2" image="$3" output="$4"
    shift 4
    local run=("$LINUX/$program/$program")
    if [ "$side" = windows ]; then
        run=(wine "$WIN/$program/$program.exe")
    fi
    if [ "$program" = linkconvert ]; then
        "${run[@]}" -q "${LINKCONVERT_LINK[@]}" -o "$output" "$image" "$@"
    else
        "${run[@]}" "$image" "$output" "$LINK" "$@"
    fi
}
# same_bytes NAME IMAGE PROGRAM THREADS [extra argument]
same_bytes() {
    local name="$1" image="$2" program="$3" threads="$4"
    shift 4
    local linux_rc=0 windows_rc=0
    (
        if [ "$threads" != default ]; then export LINK_THREADS="$threads"; fi
        convert linux "$program" "$image" "$WORK/linux.tif" "$@"
    ) >"$WORK/linux.out" || linux_rc=$?
    (
        if [ "$threads" != default ]; then export LINK_THREADS="$threads"; fi
        convert windows "$program" "$image" "$WORK/windows.tif" "$@"
    ) >"$WORK/windows.out" || windows_rc=$?
    # Deflate's coded bytes are the deflate library's: Debian's libtiff codes
    # with libdeflate, the Windows build with zlib. Those outputs must decode
    # to the same pixels and tags (tiffcmp), not be the same bytes.
    local same=(cmp -s)
    local what="same bytes"
    if [ "${COMPARE:-bytes}" = pixels ]; then
        same=(tiffcmp)
        what="same pixels and tags"
    fi
    if [ "$linux_rc" -eq 0 ] && [ "$windows_rc" -eq 0 ] && "${same[@]}" "$WORK/linux.tif" "$WORK/windows.tif" >/dev/null &&
        cmp -s "$WORK/linux.out" "$WORK/windows.out"; then
        echo "$what: $program $* on $name, threads: $threads"
        passed=$((passed + 1))
    else
        echo "DIFFERENT: $program $* on $name, threads: $threads (exit codes $linux_rc, $windows_rc)" >&2
        cmp "$WORK/linux.tif" "$WORK/windows.tif" >&2 || true
        cmp "$WORK/linux.out" "$WORK/windows.out" >&2 || true
        failed=$((failed + 1))
    fi
    rm -f "$WORK/linux.tif" "$WORK/windows.tif"
}

for threads in 1 default; do
    for image in "sample:$ROOT/samples/sample-rgb.tif" "6000x4000:$WORK/large-rgb.tif"; do
        same_bytes "${image%%:*}" "${image#*:}" linkapply "$threads"
        same_bytes "${image%%:*}" "${image#*:}" cmyklink "$threads"
        same_bytes "${image%%:*}" "${image#*:}" linkconvert "$threads"
    done
    same_bytes sample "$ROOT/samples/sample-rgb.tif" linkapply "$threads" 0
done
for codec in "${!STORED[@]}"; do
    same_bytes "the sample stored with $codec" "$WORK/sample-$codec.tif" linkapply default
    # linkconvert keeps the input's codec: the Windows build writes it alike.
    compare=bytes
    if [ "$codec" = deflate ]; then compare=pixels; fi
    COMPARE="$compare" same_bytes "the sample stored with $codec" "$WORK/sample-$codec.tif" linkconvert default
done
# Through links that Little CMS builds: the Linux build links Debian's
# lcms2 2.14, the Windows build the same version compiled from its source by
# mingw-w64 (with another C library's maths). The tables, so the images,
# must be the same.
LINKCONVERT_LINK=(--to /usr/share/color/icc/ghostscript/default_cmyk.icc
    --source /usr/share/color/icc/colord/AdobeRGB1998.icc)
for intent in "--intent perceptual" "--intent relative --bpc" "--intent saturation"; do
    # shellcheck disable=SC2086 # the options are words
    same_bytes "the sample through a link from profiles" "$ROOT/samples/sample-rgb.tif" linkconvert default $intent
done
rm -rf "$WORK"
echo "bytes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
