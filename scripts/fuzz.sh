#!/usr/bin/env bash
# Runs a libFuzzer target for a while:
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer arguments...]
#   scripts/fuzz.sh all SECONDS [...]      every target in turn, SECONDS each
# Targets: fuzz_profile fuzz_lut_tag fuzz_linkapply fuzz_cmyklink fuzz_linkconvert
# fuzz_watch_journal fuzz_source_profile.
#
# Builds build-fuzz (clang, LINK_FUZZ=ON) and fuzzes from the committed corpus
# fuzz/corpus/TARGET (and fuzz/regressions/TARGET), which is only read: new
# inputs go to build-fuzz/corpus-work/TARGET, crash reproducers to
# build-fuzz/artifacts/TARGET/, the fuzzer's log to build-fuzz/logs/TARGET.log.
# Exits non-zero when a target finds a crash, a leak, a timeout or runs out of
# memory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "Usage: $0 TARGET|all SECONDS [extra libFuzzer arguments...]" >&2
    echo "Targets: ${FUZZ_TARGETS[*]}" >&2
    exit 2
}

[ "$#" -ge 2 ] || usage
target="$1"
seconds="$2"
shift 2
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
if [ "$target" = all ]; then
    targets=("${FUZZ_TARGETS[@]}")
elif [[ " ${FUZZ_TARGETS[*]} " == *" $target "* ]]; then
    targets=("$target")
else
    usage
fi

ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
build_fuzz "${targets[@]}"

# Runs one target; returns the fuzzer's exit code.
fuzz_one() {
    local name="$1"
    shift
    local work="$ROOT/build-fuzz/corpus-work/$name"
    local artifacts="$ROOT/build-fuzz/artifacts/$name/"
    local log="$ROOT/build-fuzz/logs/$name.log"
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    local corpora=("$work" "$ROOT/fuzz/corpus/$name")
    if [ -d "$ROOT/fuzz/regressions/$name" ]; then
        corpora+=("$ROOT/fuzz/regressions/$name")
    fi

    echo "== $name: ${seconds}s (log: $log)"
    local status=0
    "$ROOT/build-fuzz/fuzz/$name" "${corpora[@]}" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$artifacts" -print_final_stats=1 "$@" >"$log" 2>&1 || status=$?

    if [ "$status" -eq 0 ]; then
        grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    else
        echo "!! $name failed (exit code $status); last lines of its log:"
        tail -n 60 "$log"
        echo "!! reproducers: $(ls "$artifacts" 2>/dev/null | tr '\n' ' ')"
    fi
    return "$status"
}

failed=()
for name in "${targets[@]}"; do
    fuzz_one "$name" "$@" || failed+=("$name")
done
if [ "${#failed[@]}" -ne 0 ]; then
    echo "Fuzzing found failures in: ${failed[*]} (see build-fuzz/artifacts/)"
    exit 1
fi
echo "Fuzzing found nothing in: ${targets[*]}"
