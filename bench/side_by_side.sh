#!/usr/bin/env bash
# k7host driving the module beside a plain libmodbus master loop, against one simulated
# libmodbus slave on a pseudo-terminal pair, in the same run: 10 and then 125 holding
# registers, a fixed number of exchanges, gap 0, repetitions interleaved. Also the bare
# pseudo-terminal round trip (the floor under any master) and the driver's own CPU per
# exchange in process. Prints a Markdown table; exits 1 when a goal is missed.
#   bench/side_by_side.sh [--exchanges N] [--reps N] [--build DIR] [--slave bench|k7host]
# --slave k7host puts the host tool's simulated device (k7host --sim-only) in place of the
# bench's own libmodbus slave; it polls two descriptors per request, which every master pays.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exchanges=10000
reps=15
build=$root/build/side-by-side
slave=bench
while [ $# -gt 0 ]; do
    case $1 in
    --exchanges) exchanges=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --slave) slave=$2; shift 2 ;;
    -h|--help) sed -n 2,10p "$0"; exit 0 ;;
    *) echo "side_by_side.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DK7_BUILD_HOST=ON -DK7_BUILD_BENCH=ON \
      -DK7_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target Kestrovan_K7 k7host k7_bench modbus_master_loop modbus_slave \
      pty_floor >/dev/null

k7host=$(find "$build" -name k7host -type f -perm -u+x | head -1)
master=$build/bench/modbus_master_loop
floor=$build/bench/pty_floor
kbench=$build/bench/k7_bench

work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# One slave for every master, in its own process so that no master's figures include its work.
line=$work/line
case $slave in
bench) "$build/bench/modbus_slave" "$line" >"$work/sim.out" 2>&1 & ;;
k7host) "$k7host" --sim-only --pty-link "$line" >"$work/sim.out" 2>&1 & ;;
*) echo "side_by_side.sh: --slave is bench or k7host" >&2; exit 2 ;;
esac
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$line" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.out" >&2; exit 1; }
    sleep 0.05
done
[ -e "$line" ] || { echo "side_by_side.sh: the simulated device did not start" >&2; exit 1; }

for count in 10 125; do
    cat >"$work/h$count.json" <<JSON
{"comInfo": {"maxRequestLength": 125, "defaultStation": 1, "retryLimit": 0},
 "variables": [{"name": "r", "area": "holding", "station": 1, "register": 0, "length": $count}]}
JSON
done

# A pseudo-terminal carries no parity bit, so both masters run 8N1 at a nominal 115200 baud.
results=$work/results.jsonl
run_case() {  # kind count rep
    local kind=$1 count=$2 rep=$3 out
    case $kind in
    floor) out=$("$floor" "$exchanges" $((5 + 2 * count))) ;;
    libmodbus) out=$("$master" "$line" 115200 N "$count" "$exchanges") ;;
    k7host) out=$("$k7host" -c "$work/h$count.json" -b 115200 -P none "$line" \
                  --exchanges "$exchanges" --gap 0 --json) ;;
    esac || { echo "side_by_side.sh: $kind, $count registers: failed" >&2; exit 1; }
    printf '{"kind":"%s","count":%d,"rep":%d,"run":%s}\n' "$kind" "$count" "$rep" "$out" \
        >>"$results"
}

kinds=(floor libmodbus k7host)
for count in 10 125; do
    run_case libmodbus "$count" 0  # warm-up, dropped below
    for rep in $(seq "$reps"); do
        # Rotate the order so that no master always runs first or last.
        for i in 0 1 2; do
            run_case "${kinds[$(( (i + rep) % 3 ))]}" "$count" "$rep"
        done
    done
done
sed -i '/"rep":0,/d' "$results"

"$kbench" --benchmark_filter='BM_ExchangeFlat' --benchmark_format=json --benchmark_repetitions=5 \
          --benchmark_report_aggregates_only=true >"$work/driver.json" 2>/dev/null

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cpus=$(nproc)
python3 - "$results" "$work/driver.json" "$exchanges" "$reps" "$model" "$cpus" "$slave" <<'PY'
import json, statistics, sys

results, driver_file, exchanges, reps, model, cpus, slave = sys.argv[1:]
rows = [json.loads(l) for l in open(results)]
driver = {}
for b in json.load(open(driver_file))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        size = int(b["run_name"].split("/")[1])
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        driver[size] = b["cpu_time"] * scale

def runs(kind, count):
    chosen = (r for r in rows if r["kind"] == kind and r["count"] == count)
    return sorted(chosen, key=lambda r: r["rep"])

med = statistics.median
ok = True
def goal(value, limit, above):
    global ok
    met = value >= limit if above else value <= limit
    ok = ok and met
    return "" if met else " (missed)"

slave_name = "bench/modbus_slave.c" if slave == "bench" else "k7host --sim-only"
print(f"Machine: {model}, {cpus} CPUs; slave {slave_name}; {exchanges} exchanges per run, "
      f"{reps} interleaved runs per master, medians.\n")
print("| registers | master | exchanges/s | CPU user us/exchange | CPU system us/exchange |")
print("|---:|---|---:|---:|---:|")
summary = []
for count in (10, 125):
    fl, lm, kh = runs("floor", count), runs("libmodbus", count), runs("k7host", count)
    for r in kh + lm:
        if r["run"].get("failed", 0):
            print(f"side_by_side: {r['kind']} run {r['rep']} had failed exchanges", file=sys.stderr)
            ok = False
    for name, rs in (("pty floor", fl), ("libmodbus", lm), ("k7host", kh)):
        print(f"| {count} | {name} | {med(r['run']['exchanges_per_second'] for r in rs):,.0f} | "
              f"{med(r['run']['cpu_user_per_exchange_us'] for r in rs):.2f} | "
              f"{med(r['run']['cpu_system_per_exchange_us'] for r in rs):.2f} |")
    by_rep = lambda rs: {r["rep"]: r["run"]["exchanges_per_second"] for r in rs}
    k, l, f = by_rep(kh), by_rep(lm), by_rep(fl)
    ratio = med(k[i] / l[i] for i in k)  # each run against its neighbours of the same round
    to_floor = med(k[i] / f[i] for i in k) * 100
    lib_user = med(r["run"]["cpu_user_per_exchange_us"] for r in lm)
    summary.append((count, ratio, to_floor, driver.get(count, float("nan")), lib_user))

limits = {10: 200.0, 125: 1200.0}
print("\n| registers | k7host / libmodbus | k7host / pty floor "
      "| driver in process, CPU per exchange | libmodbus user CPU per exchange |")
print("|---:|---:|---:|---:|---:|")
for count, ratio, to_floor, drv, lib_user in summary:
    print(f"| {count} | {ratio:.2f}x{goal(ratio, 1.05, True)} "
          f"| {to_floor:.0f} %{goal(to_floor, 88, True)} "
          f"| {drv:.0f} ns{goal(drv, limits[count], False)} | {lib_user * 1000:.0f} ns |")
print("\nGoals: k7host >= 1.05x libmodbus, >= 88 % of the floor; "
      "driver <= 200 ns (10), <= 1200 ns (125).")
sys.exit(0 if ok else 1)
PY
