#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, only those that are missing, so it is
# safe to run again (it then does nothing and touches no package list).
# K7_SETUP_SKIP="cross" leaves out the i386 and armhf cross builds' packages.
set -euo pipefail

# llvm-14 and llvm bring llvm-symbolizer (plain name), without which clang's sanitizer reports
# carry bare addresses and libFuzzer slows down.
native=(cmake make g++ pkg-config binutils file qtbase5-dev
        libgtest-dev libgmock-dev libbenchmark-dev libmodbus-dev socat
        clang-14 libfuzzer-14-dev libclang-rt-14-dev llvm-14 llvm python3 procps)
i386=(crossbuild-essential-i386 qtbase5-dev:i386 libgtest-dev:i386 libgmock-dev:i386)
# qemu-user's qemu-arm is called directly by the tests, so no binfmt registration is needed.
armhf=(crossbuild-essential-armhf qtbase5-dev:armhf libgtest-dev:armhf libgmock-dev:armhf qemu-user)

want=("${native[@]}")
case " ${K7_SETUP_SKIP:-} " in *" cross "*) ;; *) want+=("${i386[@]}" "${armhf[@]}") ;; esac

native_arch=$(dpkg --print-architecture)

# A bare name means the build machine's architecture (or an architecture-independent package):
# dpkg-query alone would also accept an installed foreign instance such as libgtest-dev:i386.
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$native_arch
    dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
        grep -Eq "^($arch|all) install ok installed\$"
}

missing=()
for p in "${want[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup.sh: all packages present"
    exit 0
fi
echo "setup.sh: installing ${missing[*]}"

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
# Foreign architectures must be known before the package lists are fetched.
for arch in i386 armhf; do
    if printf '%s\n' "${missing[@]}" | grep -q ":$arch\$" &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        "${as_root[@]}" dpkg --add-architecture "$arch"
    fi
done
export DEBIAN_FRONTEND=noninteractive
# One retry rides out a mirror hiccup on a fresh machine.
for attempt in 1 2; do
    if "${as_root[@]}" apt-get update -qq &&
       "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
        break
    fi
    if [ "$attempt" -eq 2 ]; then
        echo "setup.sh: apt-get failed" >&2
        exit 1
    fi
    sleep 10
done

still=()
for p in "${missing[@]}"; do
    installed "$p" || still+=("$p")
done
if [ ${#still[@]} -ne 0 ]; then
    echo "setup.sh: still missing after install: ${still[*]}" >&2
    exit 1
fi
