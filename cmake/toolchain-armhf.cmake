# 32-bit ARM (hard float) through Debian's cross compiler (crossbuild-essential-armhf) and
# multiarch libraries (qtbase5-dev:armhf, libgtest-dev:armhf). Test binaries run under
# user-mode emulation (qemu-user's qemu-arm).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

find_program(CMAKE_NM NAMES arm-linux-gnueabihf-nm REQUIRED)
find_program(CMAKE_AR NAMES arm-linux-gnueabihf-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES arm-linux-gnueabihf-ranlib REQUIRED)
find_program(CMAKE_STRIP NAMES arm-linux-gnueabihf-strip REQUIRED)

# ctest and gtest_discover_tests prefix every target binary with this, so no binfmt
# registration is needed. The binaries run on the multiarch C library that the armhf Qt links
# (libc6:armhf, loader /lib/ld-linux-armhf.so.3), not on the cross toolchain's copy under
# /usr/arm-linux-gnueabihf: the two packages can differ in version, and the cross tree's loader
# with the multiarch libc.so.6 crashes in pthread_create. "-L /" says so explicitly and
# overrides any QEMU_LD_PREFIX in the environment.
find_program(K7_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${K7_QEMU_ARM};-L;/")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
