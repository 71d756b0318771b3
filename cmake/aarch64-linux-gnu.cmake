# Cross build for 64-bit ARM Linux (the phone's processor), with Debian's cross compiler
# (crossbuild-essential-arm64) against an arm64 system root that `make arm64-sysroot` unpacks, and the
# programs run under qemu-user (qemu-user-static). `make test-arm64` configures with it:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DANVIL_ARM64_SYSROOT=DIR
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# The system root travels into try_compile's projects through the environment as well as the cache.
if(ANVIL_ARM64_SYSROOT)
    set(ENV{ANVIL_ARM64_SYSROOT} "${ANVIL_ARM64_SYSROOT}")
else()
    set(ANVIL_ARM64_SYSROOT "$ENV{ANVIL_ARM64_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${ANVIL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
    message(FATAL_ERROR "ANVIL_ARM64_SYSROOT (${ANVIL_ARM64_SYSROOT}) is no arm64 system root: make arm64-sysroot")
endif()

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# GCC notes that a detail of passing pairs changed in GCC 10.1; everything here is built by one compiler.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
set(CMAKE_SYSROOT "${ANVIL_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${ANVIL_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the system root's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${ANVIL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${ANVIL_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ANVIL_ARM64_SYSROOT}")

# Programs of the build (test discovery, the asset generator, the store keys) and the tests run under qemu,
# which finds the arm64 loader and libraries in the system root. They run some ten times slower than on the
# build machine's own processor: the tests that wait for programs wait that much longer (ANVIL_TIME_SCALE).
find_program(ANVIL_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64 REQUIRED)
set(ANVIL_TIME_SCALE 10 CACHE STRING "How many times slower than a desktop the tests' programs run here")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${ANVIL_QEMU_AARCH64};-L;${ANVIL_ARM64_SYSROOT};-E;ANVIL_TIME_SCALE=${ANVIL_TIME_SCALE}")

# The JVM the module tests start in-process, and the java launcher of the host, are the arm64 JDK's.
set(ANVIL_ARM64_JAVA_HOME "${ANVIL_ARM64_SYSROOT}/usr/lib/jvm/java-17-openjdk-arm64")
set(JAVA_JVM_LIBRARY "${ANVIL_ARM64_JAVA_HOME}/lib/server/libjvm.so" CACHE FILEPATH "")
set(JAVA_INCLUDE_PATH "${ANVIL_ARM64_JAVA_HOME}/include" CACHE PATH "")
set(JAVA_INCLUDE_PATH2 "${ANVIL_ARM64_JAVA_HOME}/include/linux" CACHE PATH "")
set(JAVA_AWT_INCLUDE_PATH "${ANVIL_ARM64_JAVA_HOME}/include" CACHE PATH "")
