#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests every build of the module:
#   native   host compiler, all tests and the benchmarks' build
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer
#   tsan     ThreadSanitizer
#   i386     32-bit x86 cross build (offset checks, unit tests run natively)
#   armhf    32-bit ARM cross build (offset checks, unit tests under qemu-arm)
#   fuzz     each libFuzzer target for a short bounded time
#   soak     the fault-injected soak for 60 seconds
#   soak-tsan the same soak under ThreadSanitizer for 30 seconds
# K7_BUILDS selects a subset in that order, e.g. K7_BUILDS="native asan" bash scripts/test.sh.
# K7_JOBS sets the parallelism of builds and tests (default: the number of cores).
# Stops at the first failing step. Any sanitizer report fails the run, also one written by a
# child process whose exit status a test does not look at.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

all_steps="native asan tsan i386 armhf fuzz soak soak-tsan"
steps=${K7_BUILDS:-$all_steps}
for s in $steps; do
    case " $all_steps " in *" $s "*) ;; *) echo "test.sh: unknown build '$s' (known: $all_steps)" >&2; exit 2 ;; esac
done
jobs=${K7_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=build/test-logs
summary=()
tests_passed=0
tests_failed=0
steps_skipped=0
started=$SECONDS

wants() { case " $steps " in *" $1 "*) return 0 ;; esac; return 1; }

finish() {
    echo
    echo "==== summary ($(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s)"
    printf '  %s\n' "${summary[@]}"
}

fail() {
    summary+=("FAILED $1")
    echo >&2
    echo "test.sh: FAILED: $1" >&2
    finish
    echo "tests: ${tests_passed} passed, $((tests_failed > 0 ? tests_failed : 1)) failed"
    exit 1
}

# Runs a command with its output in a log file; on failure shows the log's end.
quiet() {
    local name=$1 log="$logs/$1.log"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 80 "$log" >&2
        fail "$name (full log: $log)"
    fi
}

# Fails when a sanitizer left a report in the build's log folder. Runtime warnings that are no
# finding (a missing symbolizer, say) land there too and are only shown.
check_reports() {
    local name=$1 dir=$2 reports r
    reports=$(grep -lE 'ERROR: [A-Za-z]+Sanitizer|WARNING: ThreadSanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer' \
        -r "$dir" 2>/dev/null | sort) || true
    if [ -n "$reports" ]; then
        for r in $reports; do echo "---- $r" >&2; head -n 60 "$r" >&2; done
        fail "$name: sanitizer report(s) in $dir"
    fi
    for r in $(find "$dir" -type f -size +0 2>/dev/null | sort); do
        echo "---- sanitizer runtime note ($r):"
        head -n 5 "$r"
    done
}

# Adds the counts of ctest's closing line to the totals.
count_ctest() {
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1) || true
    if [ -n "$line" ]; then
        local failed total
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        tests_passed=$((tests_passed + total - failed))
        tests_failed=$((tests_failed + failed))
    fi
}

# Configure, build, test one preset. Extra arguments prefix the ctest command.
run_preset() {
    local p=$1 t0=$SECONDS san_dir
    shift
    echo "==== $p: configure and build"
    quiet "$p-configure" cmake --preset "$p"
    quiet "$p-build" cmake --build --preset "$p" -j "$jobs"
    echo "==== $p: test"
    san_dir="$PWD/build/sanitizer-reports/$p"
    rm -rf "$san_dir" && mkdir -p "$san_dir"
    # The sanitizer presets add K7_SAN_OPTIONS to their runtime options.
    if ! K7_SAN_OPTIONS="log_path=$san_dir/report" \
        "$@" ctest --preset "$p" -j "$jobs" --timeout 900 --no-tests=error 2>&1 |
        tee "$logs/$p-test.log"; then
        count_ctest "$logs/$p-test.log"
        check_reports "$p" "$san_dir"
        fail "$p: tests"
    fi
    count_ctest "$logs/$p-test.log"
    check_reports "$p" "$san_dir"
    summary+=("ok      $p ($((SECONDS - t0)) s)")
}

# A hook step: runs the given script when it exists, otherwise records a skip.
run_hook() {
    local name=$1 script=$2 t0=$SECONDS san_dir
    shift 2
    if [ ! -f "$script" ]; then
        summary+=("skipped $name ($script not present)")
        steps_skipped=$((steps_skipped + 1))
        return
    fi
    echo "==== $name: bash $script $*"
    san_dir="$PWD/build/sanitizer-reports/$name"
    rm -rf "$san_dir" && mkdir -p "$san_dir"
    if ! K7_SAN_OPTIONS="log_path=$san_dir/report" K7_JOBS="$jobs" bash "$script" "$@"; then
        check_reports "$name" "$san_dir"
        fail "$name: bash $script $*"
    fi
    check_reports "$name" "$san_dir"
    tests_passed=$((tests_passed + 1))
    summary+=("ok      $name ($((SECONDS - t0)) s)")
}

# Cross toolchains are installed only when a cross build is asked for.
if wants i386 || wants armhf; then
    bash scripts/setup.sh || fail "setup (scripts/setup.sh)"
else
    K7_SETUP_SKIP="cross ${K7_SETUP_SKIP:-}" bash scripts/setup.sh || fail "setup (scripts/setup.sh)"
fi
mkdir -p "$logs"
echo "test.sh: builds '$steps', $jobs jobs"

# ThreadSanitizer needs a fixed memory layout; kernels with high address randomisation break
# it, so its tests run with randomisation off where the system allows that.
tsan_prefix=()
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan_prefix=(setarch "$(uname -m)" -R); fi

for s in $steps; do
    case $s in
        native | asan | i386 | armhf) run_preset "$s" ;;
        tsan) run_preset tsan "${tsan_prefix[@]}" ;;
        # ---- hook: fuzz targets, each for a short bounded time (scripts/fuzz.sh).
        fuzz) run_hook fuzz scripts/fuzz.sh --smoke ;;
        # ---- hook: fault-injected soak of k7host against its simulated device.
        soak) run_hook soak scripts/soak.sh --seconds 60 ;;
        soak-tsan) run_hook soak-tsan scripts/soak.sh --preset tsan --seconds 30 ;;
    esac
done

finish
echo "tests: ${tests_passed} passed, ${tests_failed} failed, ${steps_skipped} skipped"
