# OpenSSL 3.0: libssl and libcrypto only. Without the CAPI engine libcrypto needs no crypt32, so
# link tests of later configure scripts (ldns) pass with the plain .pc link line.
# OPENSSLDIR, where the library looks for openssl.cnf (which can load engines and providers), is
# a directory only administrators can write, as in OpenSSL's own Windows builds: the prefix's path
# would name a directory on the user's drive that any user may create.
build() {
  # CC, AR, RANLIB and RC come from common.sh.
  ./Configure mingw64 --prefix="$PREFIX" --libdir=lib \
    --openssldir="C:/Program Files/Common Files/SSL" \
    no-shared no-module no-tests no-capieng
  make -j "$JOBS" build_libs
  make install_dev
}
