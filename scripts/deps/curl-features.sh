# The parts of libcurl the agent uses, shared by its two builds (sourced by scripts/deps/curl.sh
# for Linux and scripts/deps/win/curl.sh for Windows): HTTP and HTTPS over OpenSSL, HTTP/2 over
# nghttp2 and zlib. Every other protocol and optional library is left out; each build adds its
# IDN library and its certificate locations.
curl_feature_options=(-DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_USE_OPENSSL=ON -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_BROTLI=OFF
  -DCURL_ZSTD=OFF -DUSE_LIBRTMP=OFF)
for protocol in DICT FILE FTP GOPHER IMAP LDAP LDAPS MQTT POP3 RTSP SMB SMTP TELNET TFTP; do
  curl_feature_options+=("-DCURL_DISABLE_$protocol=ON")
done
