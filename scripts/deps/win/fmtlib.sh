build() {
  cmake_install -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
}
