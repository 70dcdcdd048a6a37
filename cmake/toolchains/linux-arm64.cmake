# Cross build for ARM64 Linux from an x86-64 Debian machine, against Debian's multiarch :arm64
# libraries (scripts/setup --arch arm64 installs them). Programs built here run under
# qemu-aarch64-static: ctest, test discovery and build-time tools use it as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# Libraries and their CMake and pkg-config files only from the arm64 multiarch folders (and the
# architecture-independent ones); programs (pkg-config itself, python) from the build machine.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
