# cpp-httplib as its single header: Debian's libcpp-httplib-dev has only the declarations (the
# code is in its shared library); the source package has the whole header, patched. zlib comes
# through the project's own (static) ZLIB::ZLIB.
build() {
  mkdir -p "$PREFIX/include"
  cp httplib.h "$PREFIX/include/httplib.h"
  write_pc cpp-httplib "${VERSION%%+*}" "-lws2_32 -lcrypt32 -lcryptui" \
    "-DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT" "Requires: openssl"
}
