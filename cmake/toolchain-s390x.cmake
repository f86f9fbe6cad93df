# Cross build for s390x, a big-endian host: Debian's cross compiler, with the
# binaries run under qemu-user against the cross sysroot. Used by
# scripts/ci-bigendian together with -DQRV_GTEST_FROM_SOURCE=ON.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(QRV_S390X_SYSROOT /usr/s390x-linux-gnu)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH ${QRV_S390X_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, test discovery and the end-to-end runner start every binary through
# this emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x;-L;${QRV_S390X_SYSROOT})
