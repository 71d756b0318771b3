#!/usr/bin/env bash
# `make fuzz`: runs every fuzz target of BUILD/tests/fuzz for SECONDS each, JOBS at a time, on a
# working copy of its seed corpus (tests/fuzz/corpus/<target>/, never changed),
# then prints one line per target: runs, coverage, and the outcome. A crash,
# leak or sanitizer report fails the run; the input that caused it is kept in
# BUILD/fuzz-findings/<target>/ for a test of the normal suite.
set -uo pipefail
build="${1:-build-fuzz}"
seconds="${2:-60}"
jobs="${3:-$(nproc)}"
cd "$(dirname "$0")/.."
seeds=tests/fuzz/corpus
work="$build/fuzz-work"
findings="$build/fuzz-findings"
rm -rf "$work"
mkdir -p "$work" "$findings"

# RapidJSON 1.1's own stack header indexes past its buffer's end in one place
# (pointer arithmetic UBSan reports); that one report is suppressed, nothing else.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/fuzz/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"

# One target's run; its line of the table is written to WORK/TARGET.result.
fuzz_one() {
    local target="$1" seed="$2"
    local binary="$build/tests/fuzz/$target" log="$work/$target.log" result="$work/$target.result"
    if [ ! -x "$binary" ]; then
        printf '%-22s %10s %8s  %s\n' "$target" - - "not built" >"$result"
        return
    fi
    mkdir -p "$work/$target" "$findings/$target"
    "$binary" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/$target/" "$work/$target" "$seed" >"$log" 2>&1
    local status=$? runs cov outcome=ok
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
    [ "$status" -eq 0 ] || outcome="FAILED (see $log)"
    printf '%-22s %10s %8s  %s\n' "$target" "${runs:--}" "${cov:--}" "$outcome" >"$result"
}

# Up to JOBS targets run side by side (each fuzzer is one process on one core).
targets=()
for seed in "$seeds"/*/; do
    target="$(basename "$seed")"
    targets+=("$target")
    while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do wait -n; done
    fuzz_one "$target" "$seed" &
done
wait

failed=0
printf '%-22s %10s %8s  %s\n' target runs cov outcome
for target in "${targets[@]}"; do
    cat "$work/$target.result"
    grep -q ' ok$' "$work/$target.result" || failed=1
done
exit "$failed"
