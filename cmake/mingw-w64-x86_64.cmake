# Cross-compiles qrbatch for 64-bit Windows with Debian's MinGW-w64 and runs
# the resulting .exe files under Wine (ctest, gtest discovery).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Packages: g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev, wine64
# (scripts/winlane installs them). Debian has no MinGW libdeflate: pass the
# static one that scripts/libdeflate-mingw builds, as scripts/winlane does:
#   -DLIBDEFLATE_INCLUDE_DIR=DIR/include -DLIBDEFLATE_LIBRARY=DIR/lib/libdeflate.a
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QRBATCH_MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix compilers use winpthreads, which std::thread and std::mutex need;
# the -win32 ones would leave them out.
set(CMAKE_C_COMPILER ${QRBATCH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QRBATCH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QRBATCH_MINGW_TRIPLET}-windres)

# Headers and libraries of the target (MinGW's zlib) live here; programs of
# the build machine are found on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QRBATCH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libz.a rather than the import library libz.dll.a: otherwise the .exe would
# need a zlib1.dll beside it, which Wine finds and Windows does not.
set(ZLIB_USE_STATIC_LIBS ON)

# One self-contained .exe: libstdc++, libgcc and winpthread linked in, so it
# imports only DLLs that every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian 12 puts no "wine64" on PATH; this is the 64-bit loader itself.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
