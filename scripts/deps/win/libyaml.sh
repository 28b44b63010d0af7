# libyaml. Its CMake build installs no .pc; the static library needs YAML_DECLARE_STATIC.
build() {
  cmake_install -DINSTALL_CMAKE_DIR=lib/cmake/yaml
  write_pc yaml-0.1 "${VERSION%-*}" "-L\${libdir} -lyaml" -DYAML_DECLARE_STATIC
}
