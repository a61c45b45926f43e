#!/bin/bash
# Converts every TIFF of IN_DIR into OUT_DIR through one device link, spread
# over the machines in MACHINES (one sshlogin a line, ":" for this machine).
# Usage: convert-folder-parallel.sh IN_DIR OUT_DIR LINK.icc MACHINES
set -u
in=$(realpath -- "$1") out=$(realpath -m -- "$2") link=$(realpath -- "$3") machines=$(realpath -- "$4")
[ -d "$in" ] || { echo "not a folder: $1" >&2; exit 2; }
[ "$in" != "$out" ] || { echo "OUT_DIR must not be IN_DIR" >&2; exit 2; }
mkdir -p "$out/logs" || exit 2
mapfile -d '' names < <(find "$in" -maxdepth 1 -type f ! -name '.*' \( -iname '*.tif' -o -iname '*.tiff' \) -printf '%f\0')
# A failed job removes its output only on the machine that ran it: an earlier
# run's output here must not pass for this run's.
for n in "${names[@]}"; do rm -f -- "$out/$n" "$out/logs/$n.log"; done
# Relative to / a path names the file here and, on another machine, the copy
# parallel makes below the login folder, so the command is the same on both.
cd / || exit 2
cmd='mkdir -p {3}/logs && LINK_THREADS=1 linkapply {2}/{1} {3}/{1} {4} >{3}/logs/{1}.log 2>&1 || { rm -f {3}/{1}; exit 1; }'
# --retries: one job's cleanup can remove a folder that another job's copy is
# being written into. --old-args: returned names with spaces are quoted once.
[ ${#names[@]} -eq 0 ] || printf '%s\0' "${names[@]}" |
  parallel -0 --sshloginfile "$machines" --joblog "$out/joblog.tsv" --retries 3 \
    --basefile "${link#/}" --transferfile '{2}/{1}' \
    --return '{3}/{1}' --return '{3}/logs/{1}.log' --cleanup \
    --rsync-opts '-rlDzR --old-args --ignore-missing-args' \
    "$cmd" :::: - ::: "${in#/}" ::: "${out#/}" ::: "${link#/}"
status=$?   # parallel's: the number of failed jobs (101: more than 100)
converted=0
for n in "${names[@]}"; do
  if [ -e "$out/$n" ]; then converted=$((converted + 1))
  else
    id=$(grep -aos 'ERR_[A-Z_]*' "$out/logs/$n.log" | tail -n1)
    echo "failed: $n ${id:-(its output did not come back)} (log: $out/logs/$n.log)" >&2
  fi
done
echo "converted: $converted, failed: $((${#names[@]} - converted))"
# parallel does not count an output that failed to come back
if [ "$converted" -lt ${#names[@]} ] && [ "$status" -eq 0 ]; then status=1; fi
exit "$status"
