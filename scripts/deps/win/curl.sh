# libcurl on OpenSSL (shared with ldns, WSS and the endpoint; its Schannel backend ignores CAPATH
# and does not match an IP subject-alt-name) with HTTP/2. No built-in CA bundle path: the agent
# passes the Windows root store (CURLSSLOPT_NATIVE_CA) or SSL_CERT_FILE/SSL_CERT_DIR.
build() {
  cmake_install -DBUILD_CURL_EXE=OFF -DCURL_USE_OPENSSL=ON -DUSE_NGHTTP2=ON \
    -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF
}
