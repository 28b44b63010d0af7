# nghttp2, for curl's HTTP/2. MinGW has both clock_gettime and GetTickCount64; with the former
# detected the library calls a time_now_sec it never defines on Windows.
build() {
  cmake_install -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DHAVE_CLOCK_GETTIME=0
}
