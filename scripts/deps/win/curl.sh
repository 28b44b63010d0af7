# libcurl on OpenSSL (shared with ldns, WSS and the endpoint; its Schannel backend ignores CAPATH
# and does not match an IP subject-alt-name), with what scripts/deps/curl-features.sh names and
# IDN host names through Windows' own IdnToAscii. No built-in CA bundle path: the agent passes the
# Windows root store (CURLSSLOPT_NATIVE_CA) or SSL_CERT_FILE/SSL_CERT_DIR.
build() {
  # shellcheck source=../curl-features.sh
  source "$DEPS/curl-features.sh"
  cmake_install "${curl_feature_options[@]}" -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}
