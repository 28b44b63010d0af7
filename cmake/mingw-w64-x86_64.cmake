# Cross-build for Windows x86-64 with Debian's MinGW-w64 toolchain, against the static
# dependencies that scripts/deps/windows.sh installs into a prefix.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DSONDEX_WIN_DEPS=<prefix> ...
# Test programs run under Wine (ctest, gtest_discover_tests).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
# The posix variant: the win32 one (Debian's default alternative) lacks std::thread and std::mutex.
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${_mingw}-strip CACHE FILEPATH "")

set(SONDEX_WIN_DEPS "$ENV{SONDEX_WIN_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")
if(NOT SONDEX_WIN_DEPS)
  message(FATAL_ERROR "SONDEX_WIN_DEPS is not set: run scripts/build-windows.sh")
endif()
# Try-compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SONDEX_WIN_DEPS)

set(_sysroot /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH ${SONDEX_WIN_DEPS} ${_sysroot})
set(CMAKE_PREFIX_PATH ${SONDEX_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the prefix's and the sysroot's modules, with their static link lines.
set(ENV{PKG_CONFIG_LIBDIR} "${SONDEX_WIN_DEPS}/lib/pkgconfig:${SONDEX_WIN_DEPS}/share/pkgconfig:${_sysroot}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# One self-contained executable: the C and C++ runtimes and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# Tests are listed when ctest runs (under Wine), not after each link of the test exe.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
