#!/usr/bin/env bash
# Builds k7soak and runs the fault-injected soak: the driver through k7host's exchange loop
# against the simulated device (drops, corruption, held-back replies, an exception range, a
# silent station; three answering stations), with host threads writing and reading once.
# Prints the counts; exits nonzero on any wrong value, lost or stuck request.
#   bash scripts/soak.sh [--seconds N] [--preset native|tsan] [k7soak options...]
# --seconds defaults to 60. The tsan preset runs it under ThreadSanitizer (slower, so with a
# longer reply time-out). Other options go to k7soak (see build/<preset>/host/soak/k7soak --help).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=60
preset=native
extra=()
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
        --preset) preset=${2:?--preset needs a value}; shift 2 ;;
        *) extra+=("$1"); shift ;;
    esac
done
case $preset in native | tsan) ;; *) echo "soak.sh: preset must be native or tsan" >&2; exit 2 ;; esac
jobs=${K7_JOBS:-$(nproc 2>/dev/null || echo 2)}

echo "soak.sh: building k7soak ($preset)"
cmake --preset "$preset" -DK7_BUILD_HOST=ON >/dev/null
cmake --build --preset "$preset" --target k7soak -j "$jobs" >/dev/null
soak=build/$preset/host/soak/k7soak

run=("$soak" --seconds "$seconds")
if [ "$preset" = tsan ]; then
    # Qt comes uninstrumented; see the suppressions file for the one kind of report it causes.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp${K7_SAN_OPTIONS:+:$K7_SAN_OPTIONS}"
    run+=(--timeout-ms 80 --write-interval-us 20000 --once-interval-us 40000)
    if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R "${run[@]}"); fi
fi
echo "soak.sh: ${run[*]} ${extra[*]}"
exec "${run[@]}" "${extra[@]}"
