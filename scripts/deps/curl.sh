#!/usr/bin/env bash
# Builds the static libcurl the agent links: Debian's source of the same version as the
# installed libcurl4-openssl-dev, with only what the agent uses (HTTP and HTTPS over OpenSSL,
# zlib, HTTP/2 over nghttp2, IDN host names over libidn2). Debian's shared libcurl pulls in some
# 25 libraries for protocols the agent never speaks, and their start-up code alone costs
# megabytes of resident memory in every agent.
#
# Usage: scripts/deps/curl.sh     prints the install prefix (lib/, include/, lib/cmake/CURL/)
# The build is cached under ${XDG_CACHE_HOME:-$HOME/.cache}/sondex-client/ by the source version
# and a hash of this script and curl-features.sh, so a second call returns at once.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=fetch-source.sh
source "$here/fetch-source.sh"
# shellcheck source=curl-features.sh
source "$here/curl-features.sh"

cache=${XDG_CACHE_HOME:-$HOME/.cache}/sondex-client
mkdir -p "$cache"

version=$(debian_installed_source_version libcurl4-openssl-dev)
[ -n "$version" ] || { echo "curl.sh: libcurl4-openssl-dev is not installed (scripts/setup.sh)" >&2; exit 1; }
recipe=$(cat "$0" "$here/curl-features.sh" | sha256sum | cut -c1-12)
prefix="$cache/curl-${version#*:}-$recipe"
if [ -f "$prefix/.built" ]; then echo "$prefix"; exit 0; fi

# One build at a time for every checkout of the machine; the others wait and take its result.
exec 9>"$cache/curl.lock"
flock 9
if [ -f "$prefix/.built" ]; then echo "$prefix"; exit 0; fi

log="$cache/curl-build.log"
echo "curl.sh: building libcurl $version into $prefix (log: $log)" >&2
source_dir=$(fetch_debian_source "$cache/src" "curl=$version")
work=$(mktemp -d "$cache/curl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian's CA locations, so that the system store is found as with its libcurl.
options=("${curl_feature_options[@]}" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_C_FLAGS="-ffunction-sections -fdata-sections" -DUSE_LIBIDN2=ON
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs
  -DCMAKE_INSTALL_PREFIX="$prefix")

rm -rf "$prefix"
{
  cmake -S "$source_dir" -B "$work" -G Ninja "${options[@]}" &&
    cmake --build "$work" -j "${SONDEX_DEPS_JOBS:-4}" &&
    cmake --install "$work"
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "curl.sh: the libcurl build failed" >&2; exit 1; }
touch "$prefix/.built"
echo "$prefix"
