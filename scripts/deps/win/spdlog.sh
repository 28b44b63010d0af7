# spdlog on the separately built fmt, as Debian builds it.
build() {
  cmake_install -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_INSTALL=ON
}
