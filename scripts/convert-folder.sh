#!/bin/bash
# Converts every TIFF of IN_DIR into OUT_DIR through one device link.
# Usage: convert-folder.sh IN_DIR OUT_DIR LINK.icc
set -u
in=$1 out=$2 link=$3
[ -d "$in" ] || { echo "not a folder: $in" >&2; exit 2; }
if [ "$(realpath -- "$in")" = "$(realpath -m -- "$out")" ]; then
  echo "OUT_DIR must not be IN_DIR" >&2; exit 2
fi
mkdir -p "$out/logs" || exit 2
shopt -s nocaseglob nullglob   # .tif .TIF .Tiff ...; no literal pattern when none match
converted=0 failed=0
for f in "$in"/*.tif "$in"/*.tiff; do
  name=$(basename "$f") log="$out/logs/$name.log"
  if linkapply "$f" "$out/$name" "$link" >"$log" 2>&1; then
    converted=$((converted + 1))
  else
    rm -f -- "$out/$name"   # a run that fails mid-image leaves a partial file
    failed=$((failed + 1))
    echo "failed: $name $(grep -ao 'ERR_[A-Z_]*' "$log" | tail -n1) (log: $log)" >&2
  fi
done
echo "converted: $converted, failed: $failed"
[ "$failed" -eq 0 ]
