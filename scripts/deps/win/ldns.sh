# ldns. The ac_cv answers keep libldns.a from carrying its own inet_pton/inet_ntop, which clash
# with ws2_32's (presetting LIBS=-lws2_32 instead makes configure leave out its Winsock code).
build() {
  # edns.c uses socklen_t before anything includes the configuration that brings Winsock in.
  sed -i 's|^#include <ldns/ldns.h>|#include <ldns/config.h>\n#include <ldns/ldns.h>|' edns.c
  # The installed net.h uses socklen_t, so it must bring its own Winsock declarations.
  sed -i '0,/^#include/s||#ifdef _WIN32\n#include <winsock2.h>\n#include <ws2tcpip.h>\n#endif\n#include|' \
    ldns/net.h.in
  ./configure ac_cv_func_inet_pton=yes ac_cv_func_inet_ntop=yes --host="$HOST" \
    --prefix="$PREFIX" --with-ssl="$PREFIX" --disable-shared --without-drill --without-examples
  make -j "$JOBS"
  make install
  # ldns.pc names neither libcrypto nor Winsock, which a static link needs.
  sed -i -e '/^Requires.private:/d' -e '/^Libs.private:/d' "$PREFIX/lib/pkgconfig/ldns.pc"
  printf 'Requires.private: libcrypto\nLibs.private: -lws2_32\n' >>"$PREFIX/lib/pkgconfig/ldns.pc"
}
