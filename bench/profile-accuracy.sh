#!/usr/bin/env bash
# Measures how closely links built from two profiles follow the profiles'
# own transform evaluated in floating point, side by side with lcms2's
# tificc converting with the same two profiles, and prints the results as
# Markdown: mean, 95th percentile and largest CIEDE2000 of each, in Lab
# through the destination profile.
#
# For each pair of profiles (colord's sRGB and AdobeRGB to a CMYK press
# profile that Argyll's colprof makes from FOGRA39L.ti3, and that press to
# Ghostscript's default CMYK), perceptual:
#   - the link buildLink makes (bench/profile_accuracy link), measured by
#     `linkinfo --check --json --profiles` (the engine's 16-bit path) on its
#     regular grid and at its cell centres;
#   - the same regular grid written as 8-bit and 16-bit TIFFs
#     (profile_accuracy samples) and converted by linkapply through that
#     link, and by `tificc -t0 -i SRC -o DST`, each output compared with the
#     floating-point transform (profile_accuracy compare).
# Then one colour, RGB 46,18,0 from sRGB to the press, through each.
#
# Usage: bench/profile-accuracy.sh [options]
#   -w DIR      work folder for the press profile, links and images (default
#               build/accuracy-work)
#   -b DIR      use the programs of this build folder as they are, without
#               building (default: build the release build in build/)
#   -f          also measure the links' forms (grid sizes, version 2 and 4,
#               pre-linearisation, an optimised transform) for every pair of
#               docs/profiles.md, as profile_accuracy forms prints them
#   -h          this help
# Not a test: the figures are the tools' and the profiles'; the times of -f
# depend on the machine and on what else runs on it.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
# shellcheck source=bench/bench-common.sh
source "$HERE/bench-common.sh"

WORK="$ROOT/build/accuracy-work"
BUILD=""
FORMS=0
while getopts ":w:b:fh" option; do
    case "$option" in
        w) WORK="$OPTARG" ;;
        b) BUILD="$OPTARG" ;;
        f) FORMS=1 ;;
        h) usage; exit 0 ;;
        :) die "option -$OPTARG needs a value (see -h)" ;;
        *) die "unknown option -$OPTARG (see -h)" ;;
    esac
done
shift $((OPTIND - 1))
[ "$#" -eq 0 ] || die "unexpected argument: $1 (see -h)"

use_build "$BUILD" liblcms2-utils argyll icc-profiles-free colord-data libgs-common python3
TOOL="$BUILD/bench/profile_accuracy"
LINKINFO="$BUILD/linkinfo/linkinfo"
LINKAPPLY="$BUILD/linkapply/linkapply"
for program in "$TOOL" "$LINKINFO" "$LINKAPPLY"; do
    [ -x "$program" ] || die "$program is missing: build with -DLINK_BUILD_BENCHMARKS=ON"
done
command -v tificc > /dev/null || die "tificc is needed (liblcms2-utils)"

mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
PRESS="$BUILD/profiles/press.icc"
if [ ! -f "$PRESS" ]; then
    PRESS="$WORK/press.icc"
    [ -f "$PRESS" ] || bash "$ROOT/scripts/make-press-profile.sh" "$PRESS"
fi
SRGB=/usr/share/color/icc/colord/sRGB.icc
ADOBE=/usr/share/color/icc/colord/AdobeRGB1998.icc
DEFAULT_CMYK=/usr/share/color/icc/ghostscript/default_cmyk.icc
GREY=/usr/share/color/icc/ghostscript/sgray.icc

# figures JSON-LINE: "mean / p95 / max" of profile_accuracy compare's line.
figures() {
    python3 -c 'import json, sys; d = json.loads(sys.argv[1]); print("%.2f / %.2f / %.2f" % (d["mean"], d["p95"], d["max"]))' "$1"
}

# linkinfo_figures JSON-FILE SET: the same of one set of linkinfo's JSON.
linkinfo_figures() {
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1]))["profiles"][sys.argv[2]]; print("%.2f / %.2f / %.2f" % (d["mean"], d["p95"], d["max"]))' "$1" "$2"
}

echo "# Links built from profiles against the profiles' own transform"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
    "$(tificc 2>&1 | sed -n 's/.*\[\(LittleCMS [0-9.]*\)\].*/\1/p' | head -1), perceptual."
echo "Press profile: $PRESS (scripts/make-press-profile.sh)."
echo
echo "CIEDE2000 against the floating-point transform (mean / p95 / max):"
echo
echo "| source → destination | colours | our link, 16-bit path (linkinfo) | our link, cell centres | linkapply, 8-bit image | tificc, 8-bit | tificc, 16-bit |"
echo "|---|---|---|---|---|---|---|"

pairs=("sRGB → press|$SRGB|$PRESS|3|srgb-press"
    "AdobeRGB → press|$ADOBE|$PRESS|3|adobe-press"
    "press → default CMYK|$PRESS|$DEFAULT_CMYK|4|press-default")
for pair in "${pairs[@]}"; do
    IFS='|' read -r title source destination channels name <<< "$pair"
    link="$WORK/$name.icc"
    "$TOOL" link "$source" "$destination" "$link"
    "$LINKINFO" --check --json --profiles "$source" "$destination" "$link" > "$WORK/$name.json"
    for bits in 8 16; do
        "$TOOL" samples "$channels" "$bits" "$WORK/$name-in$bits.tif"
        tificc -t0 -w"$bits" -i"$source" -o"$destination" "$WORK/$name-in$bits.tif" "$WORK/$name-tificc$bits.tif" \
            > /dev/null 2>&1 || die "tificc failed on $WORK/$name-in$bits.tif"
    done
    "$LINKAPPLY" "$WORK/$name-in8.tif" "$WORK/$name-ours8.tif" "$link" 0 > /dev/null
    ours8="$("$TOOL" compare "$source" "$destination" "$WORK/$name-in8.tif" "$WORK/$name-ours8.tif")"
    colours="$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["colours"])' "$ours8")"
    echo "| $title | $colours | $(linkinfo_figures "$WORK/$name.json" regularGrid) |" \
        "$(linkinfo_figures "$WORK/$name.json" cellCentres) |" \
        "$(figures "$ours8") |" \
        "$(figures "$("$TOOL" compare "$source" "$destination" "$WORK/$name-in8.tif" "$WORK/$name-tificc8.tif")") |" \
        "$(figures "$("$TOOL" compare "$source" "$destination" "$WORK/$name-in16.tif" "$WORK/$name-tificc16.tif")") |"
done

echo
echo "RGB 46,18,0 from sRGB to the press (CMYK in percent):"
echo
echo '```'
for bits in 8 16; do
    "$TOOL" samples --colour 46,18,0 3 "$bits" "$WORK/spot$bits.tif"
    tificc -t0 -w"$bits" -i"$SRGB" -o"$PRESS" "$WORK/spot$bits.tif" "$WORK/spot-tificc$bits.tif" > /dev/null 2>&1 ||
        die "tificc failed on $WORK/spot$bits.tif"
    "$LINKAPPLY" "$WORK/spot$bits.tif" "$WORK/spot-ours$bits.tif" "$WORK/srgb-press.icc" 0 > /dev/null
    for who in ours tificc; do
        line="$("$TOOL" compare --each "$SRGB" "$PRESS" "$WORK/spot$bits.tif" "$WORK/spot-$who$bits.tif")"
        de="$(python3 -c 'import json, sys; print("%.2f" % json.loads(sys.argv[1].splitlines()[0])["max"])' "$line")"
        label="$([ "$who" = ours ] && echo "our link (linkapply)" || echo "tificc")"
        printf '%-22s %2s-bit: %s, dE2000 %s\n' "$label" "$bits" "$(echo "$line" | sed -n 2p)" "$de"
    done
done
echo '```'

if [ "$FORMS" -eq 1 ]; then
    echo
    echo "## The links' forms"
    echo
    echo "Each line a link built in that form and measured as linkinfo --profiles measures it (mean | p95 | max"
    echo "on the regular grid, the grid points and the cell centres), and the engine's time per 8-bit pixel,"
    echo "the fastest of 9 runs over a million pixels of noise and of a smooth image."
    forms=("sRGB → press|$SRGB|$PRESS|17,25,33,45,52,65||v4,v2,prelinear,optimised"
        "AdobeRGB → press|$ADOBE|$PRESS|17,25,33,45,65||v4"
        "sRGB → default CMYK|$SRGB|$DEFAULT_CMYK|17,25,33,45,65||v4"
        "press → default CMYK|$PRESS|$DEFAULT_CMYK|9,13,17,18,21,25||v4,v2,optimised"
        "press → press, K only|$PRESS|$PRESS|9,13,17,21,25|--preserve-black k-only|v4"
        "grey (Ghostscript's sgray) → press|$GREY|$PRESS|17,33,65,129,255||v4,optimised")
    for entry in "${forms[@]}"; do
        IFS='|' read -r title source destination grids recipe kinds <<< "$entry"
        echo
        echo "### $title"
        echo
        # shellcheck disable=SC2086 # the recipe is its options
        "$TOOL" forms $recipe --forms "$kinds" --grids "$grids" "$source" "$destination"
    done
fi
