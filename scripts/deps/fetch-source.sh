#!/usr/bin/env bash
# Fetches and unpacks Debian source packages without touching the machine's apt set-up: a private
# source list (the machine's own archives with deb-src added) and a private list directory.
#
# Usage: scripts/deps/fetch-source.sh DEST NAME[=VERSION]...
#   Unpacks each package into DEST/NAME-VERSION and prints that directory, one per line.
#   Without =VERSION the newest version the archives serve is taken.
# Sourcing the file instead gives the functions `debian_source_version NAME` (newest served),
# `debian_source_versions NAME` (all served, newest first),
# `debian_installed_source_version BINARY-PACKAGE` and `fetch_debian_source DEST NAME[=VERSION]`.
set -euo pipefail

_deps_apt_dir=${SONDEX_APT_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/sondex-client/apt}

# Writes the private source list from the machine's deb822 or one-line sources, once per hour.
_deps_apt_setup() {
  local dir=$_deps_apt_dir
  mkdir -p "$dir/lists/partial" "$dir/parts" "$dir/cache/archives/partial"
  if [ -f "$dir/stamp" ] && [ -z "$(find "$dir/stamp" -mmin +60)" ]; then return; fi
  : >"$dir/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$dir/parts/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' >"$dir/sources.list" || true
  fi
  _deps_apt apt-get update >"$dir/update.log" 2>&1 ||
    { cat "$dir/update.log" >&2; echo "fetch-source: apt-get update of the source lists failed" >&2; return 1; }
  touch "$dir/stamp"
}

# Runs an apt command (apt-get or apt-cache) on the private lists and cache.
_deps_apt() {
  local dir=$_deps_apt_dir tool=$1
  shift
  "$tool" -q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/parts" \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User=root "$@"
}

# Every source version of NAME the archives serve, newest first.
debian_source_versions() {
  _deps_apt_setup
  _deps_apt apt-cache showsrc "$1" 2>/dev/null | awk -v n="$1" '
    /^Package: / { p = $2 } /^Version: / && p == n { print $2 }' | sort -Vr
}

# The newest source version of NAME the archives serve.
debian_source_version() {
  debian_source_versions "$1" | head -n 1
}

# The source version of an installed binary package (to build the same version), or nothing.
debian_installed_source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}

# Unpacks NAME (at VERSION, or the newest) into DEST/NAME-VERSION and prints that directory.
fetch_debian_source() {
  local dest=$1 wanted=$2 name version
  _deps_apt_setup
  name=${wanted%%=*}
  version=${wanted#*=}
  [ "$version" != "$wanted" ] || version=$(debian_source_version "$name")
  [ -n "$version" ] || { echo "fetch-source: no source package '$name' is served" >&2; return 1; }
  local out="$dest/$name-${version#*:}"
  if [ -f "$out/.unpacked" ]; then echo "$out"; return; fi
  local work="$dest/.download-$name"
  rm -rf "$work" "$out"
  mkdir -p "$work"
  local dsc orig
  if (cd "$work" && _deps_apt apt-get source --download-only "$name=$version" >download.log 2>&1); then
    dsc=$(ls "$work"/*.dsc)
    dpkg-source --no-check -x "$dsc" "$out" >"$work/unpack.log" 2>&1 ||
      { cat "$work/unpack.log" >&2; echo "fetch-source: unpacking $dsc failed" >&2; return 1; }
  else
    # The archive sometimes serves a security update's upstream tarball but not its .dsc: build
    # the upstream release of that version then, without Debian's packaging patches.
    orig=$(ls "$work"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
    [ -n "$orig" ] ||
      { cat "$work/download.log" >&2; echo "fetch-source: download of $name=$version failed" >&2; return 1; }
    echo "fetch-source: only the upstream tarball of $name $version is served; unpacking it without Debian's patches" >&2
    mkdir -p "$out"
    tar -xf "$orig" -C "$out" --strip-components=1 ||
      { echo "fetch-source: unpacking $orig failed" >&2; return 1; }
  fi
  rm -rf "$work"
  touch "$out/.unpacked"
  echo "$out"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -ge 2 ] || { sed -n '5,9p' "$0" >&2; exit 2; }
  dest=$1
  shift
  mkdir -p "$dest"
  for wanted in "$@"; do fetch_debian_source "$dest" "$wanted"; done
fi
