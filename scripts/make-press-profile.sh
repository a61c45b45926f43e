#!/usr/bin/env bash
# Usage: make-press-profile.sh OUT.icc
#
# Makes the CMYK press profile that the tests and benchmarks of links built
# from profiles use: Argyll's colprof from the characterisation data of
# offset printing on coated paper that icc-profiles-free ships
# (FOGRA39L.ti3), always with the same options: low quality (-ql, some
# ten to twenty seconds), ramp black generation (-kr), a total ink limit of
# 300 % (-l300) and a perceptual table that compresses the gamut by 20 %
# (-s20), so that perceptual and relative colorimetric differ as on a real
# press profile. colprof is deterministic: two runs differ only in the
# header's date. Needs argyll and icc-profiles-free (scripts/common.sh,
# TEST_PACKAGES).
set -euo pipefail

if [ "$#" -ne 1 ]; then
    sed -n '2,/^set /p' "$0" | sed -e '/^set /d' -e 's/^# \{0,1\}//' >&2
    exit 2
fi
out="$1"
data="${LINK_PRESS_DATA:-/usr/share/color/icc/FOGRA39L.ti3}"
command -v colprof > /dev/null || { echo "make-press-profile: colprof is needed (Debian: argyll)" >&2; exit 1; }
[ -f "$data" ] || { echo "make-press-profile: $data is needed (Debian: icc-profiles-free)" >&2; exit 1; }

# colprof reads NAME.ti3 and writes NAME.icc beside it: a folder of its own,
# beside the output so that the last step is a rename.
mkdir -p "$(dirname "$out")"
work="$(mktemp -d "$(dirname "$out")/press-profile.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$data" "$work/press.ti3"
(cd "$work" && colprof -ql -kr -l300 -s20 -D "Offset press, coated paper (colprof -ql from FOGRA39L)" \
    -C "No copyright, use freely" press > colprof.log 2>&1) ||
    { cat "$work/colprof.log" >&2; echo "make-press-profile: colprof failed" >&2; exit 1; }
mv "$work/press.icc" "$out"
