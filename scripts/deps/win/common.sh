# Shared by the recipes in this directory (sourced by scripts/deps/windows.sh). Each recipe file
# defines `build`, which runs in a scratch copy of the library's sources with these set:
#   PREFIX     where the static library, its headers and its .pc/CMake files go
#   HOST       the target triplet (x86_64-w64-mingw32)
#   JOBS       make/ninja job count for this library
#   TOOLCHAIN  the project's CMake toolchain file
#   DEPS       scripts/deps, for what the recipes share with the Linux build
#   VERSION    the Debian source version being built
export HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres

# Configures, builds and installs a CMake project of the current directory (or of $CMAKE_SOURCE).
cmake_install() {
  cmake -S "${CMAKE_SOURCE:-.}" -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DSONDEX_WIN_DEPS="$PREFIX" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  cmake --build _build -j "$JOBS"
  cmake --install _build
}

# Writes a pkg-config file into the prefix: write_pc NAME VERSION LIBS CFLAGS [EXTRA-LINES]
write_pc() {
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, Windows x86-64)
Version: $2
Libs: $3
Cflags: -I\${includedir} $4
${5:-}
PC
}
