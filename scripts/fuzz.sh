#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each fuzz target from its seed corpus for a bounded time.
#   bash scripts/fuzz.sh --smoke         about 30 s per target
#   bash scripts/fuzz.sh --seconds N     N s per target
#   bash scripts/fuzz.sh --target NAME   only that target (may be repeated)
# Findings (crash-*, leak-*, oom-*, timeout-*, slow-unit-* inputs) and the grown corpus stay in
# build/fuzz/runs/<target>/; the committed seeds in fuzz/corpus/ are never changed.
# Exits nonzero on any crash, sanitizer report, broken invariant, leak, time-out or memory
# overrun; prints the executions of each target.
# K7_JOBS: build parallelism. K7_SAN_OPTIONS: extra sanitizer options (e.g. log_path=...).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=30
targets=()
while [ $# -gt 0 ]; do
    case $1 in
        --smoke) seconds=30 ;;
        --seconds) seconds=${2:?--seconds needs a number}; shift ;;
        --target) targets+=("${2:?--target needs a name}"); shift ;;
        *) echo "fuzz.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
    shift
done
case $seconds in '' | *[!0-9]*) echo "fuzz.sh: --seconds wants a whole number" >&2; exit 2 ;; esac
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_replies fuzz_host_calls)

rss_limit_mb=512
jobs=${K7_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}" >/dev/null

# The quarantine would count freed memory against the RSS limit.
san_extra=${K7_SAN_OPTIONS:+:$K7_SAN_OPTIONS}
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:quarantine_size_mb=32:malloc_context_size=20$san_extra"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$san_extra"

status=0
summary=()
for t in "${targets[@]}"; do
    binary=$build/fuzz/$t
    seeds=fuzz/corpus/$t
    runs=$build/runs/$t
    [ -x "$binary" ] || { echo "fuzz.sh: $binary not built" >&2; exit 1; }
    [ -d "$seeds" ] || { echo "fuzz.sh: no seed corpus $seeds" >&2; exit 1; }
    rm -rf "$runs"
    mkdir -p "$runs/corpus" "$runs/findings"
    log=$runs/fuzz.log
    echo "==== $t: $seconds s"
    rc=0
    "$binary" "$runs/corpus" "$seeds" -max_total_time="$seconds" -rss_limit_mb="$rss_limit_mb" \
        -timeout=25 -max_len=4096 -print_final_stats=1 -artifact_prefix="$runs/findings/" \
        >"$log" 2>&1 || rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # slow-unit-* inputs (over 10 s) are kept for a look but fail nothing; -timeout does.
    findings=$(find "$runs/findings" -type f ! -name 'slow-unit-*' | sort)
    if [ "$rc" -ne 0 ] || [ -n "$findings" ]; then
        status=1
        tail -n 60 "$log" >&2
        summary+=("FAILED $t (exit $rc, ${execs:-?} executions) findings: ${findings:-none}")
    else
        summary+=("ok     $t: ${execs:-?} executions in $seconds s")
    fi
done

echo "==== fuzz summary"
printf '  %s\n' "${summary[@]}"
exit $status
