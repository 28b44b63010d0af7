#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run sondex-client.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkgconf clang-format git
  libgtest-dev libgmock-dev
  libldns-dev libcurl4-openssl-dev ca-certificates libssl-dev zlib1g-dev
  nlohmann-json3-dev libyaml-dev libboost1.81-dev libcpp-httplib-dev
  libspdlog-dev libfmt-dev libexpat1-dev openssl
  g++-mingw-w64-x86-64
  nghttp2-server curl
  dpkg-dev libnghttp2-dev libidn2-dev
  python3 python3-websockets python3-dnslib python3-dnspython python3-aiohttp
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
