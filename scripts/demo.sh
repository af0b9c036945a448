#!/usr/bin/env bash
# Builds the driver and k7host, then runs k7host against its simulated device for a few
# seconds with examples/demo.json: the live value table, one write, and the statistics.
# Usage: scripts/demo.sh [seconds] [extra k7host options]
set -euo pipefail
cd "$(dirname "$0")/.."

K7_SETUP_SKIP=cross bash scripts/setup.sh  # the demo needs no cross compilers
cmake --preset native -DK7_BUILD_HOST=ON >/dev/null
cmake --build --preset native -j8 --target k7host

seconds="${1:-4}"
shift || true
exec build/native/k7host --simulate -c examples/demo.json --duration "$seconds" "$@"
