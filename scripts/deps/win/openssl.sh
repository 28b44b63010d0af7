# OpenSSL 3.0: libssl and libcrypto only. Without the CAPI engine libcrypto needs no crypt32, so
# link tests of later configure scripts (ldns) pass with the plain .pc link line.
build() {
  # CC, AR, RANLIB and RC come from common.sh.
  ./Configure mingw64 --prefix="$PREFIX" --libdir=lib \
    no-shared no-module no-tests no-capieng
  make -j "$JOBS" build_libs
  make install_dev
}
