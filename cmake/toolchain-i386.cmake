# 32-bit x86 through Debian's cross compiler (crossbuild-essential-i386) and multiarch
# libraries (qtbase5-dev:i386, libgtest-dev:i386). The binaries run natively on x86_64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# The multiarch triplet differs from the compiler's (i386 vs i686): CMake's package search
# looks in /usr/lib/<this>/cmake, where the i386 Qt and GTest configurations live.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# The target's own binutils; the exported-symbol test reads the module with this nm.
find_program(CMAKE_NM NAMES i686-linux-gnu-nm REQUIRED)
find_program(CMAKE_AR NAMES i686-linux-gnu-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES i686-linux-gnu-ranlib REQUIRED)
find_program(CMAKE_STRIP NAMES i686-linux-gnu-strip REQUIRED)

# Multiarch keeps both architectures under one root: programs (moc and the other Qt host
# tools) are the build machine's, libraries and headers are picked by the triplet.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
