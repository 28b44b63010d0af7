# Boost and nlohmann-json are header-only: the Linux packages' headers serve MinGW as they are.
# Their CMake package files are copied into the prefix (so the find root finds them) and the
# headers linked in, where those files look for them relative to themselves.
build() {
  mkdir -p "$PREFIX/include" "$PREFIX/lib/cmake" "$PREFIX/share/cmake"
  ln -sfn /usr/include/boost "$PREFIX/include/boost"
  ln -sfn /usr/include/nlohmann "$PREFIX/include/nlohmann"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
  local d
  for d in Boost-1.81.0 boost_headers-1.81.0; do
    cp -r "/usr/lib/x86_64-linux-gnu/cmake/$d" "$PREFIX/lib/cmake/"
  done
  # Debian's file sits one level deeper (lib/<triplet>/cmake) than the copy.
  sed -i 's|/../../../include/|/../../include/|' \
    "$PREFIX/lib/cmake/boost_headers-1.81.0/boost_headers-config.cmake"
}
