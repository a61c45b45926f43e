#!/bin/bash
# Converts every TIFF of IN_DIR into OUT_DIR through one device link with
# linkconvert (the link loaded once, the files side by side on every core),
# and keeps its log and JSON report in OUT_DIR/logs/.
# Usage: convert-folder.sh IN_DIR OUT_DIR LINK.icc
set -u
in=$1 out=$2 link=$3
[ -d "$in" ] || { echo "not a folder: $in" >&2; exit 2; }
if [ "$(realpath -- "$in")" = "$(realpath -m -- "$out")" ]; then
  echo "OUT_DIR must not be IN_DIR" >&2; exit 2
fi
mkdir -p "$out/logs" || exit 2
log="$out/logs/linkconvert.log"
# Standard error is a file, so linkconvert writes one line per finished file
# there instead of a redrawn progress line.
linkconvert -l "$link" -o "$out" --report "$out/logs/report.json" "$in" 2>"$log"
status=$?
if [ "$status" -eq 1 ]; then
  grep -a '^failed: ' "$log" >&2
elif [ "$status" -ne 0 ]; then
  cat "$log" >&2
fi
tail -n 1 "$log"
exit "$status"
