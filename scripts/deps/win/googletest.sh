# GoogleTest and GoogleMock from the sources libgtest-dev ships (/usr/src/googletest).
build() {
  cmake_install -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
