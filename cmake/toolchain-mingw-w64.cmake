# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread
# model, for std::thread and friends), run under Wine. Every program is linked
# statically, so that each .exe stands alone: no libstdc++, libgcc or
# winpthread DLL beside it. Used by scripts/ci-windows and
# `make package-windows` together with -DQRV_GTEST_FROM_SOURCE=ON.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QRV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QRV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QRV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QRV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QRV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest, test discovery and the end-to-end runner start every .exe through
# Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR env;WINEDEBUG=-all;wine)
