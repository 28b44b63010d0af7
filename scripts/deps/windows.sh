#!/usr/bin/env bash
# Cross-builds the agent's dependencies for Windows x86-64 as static libraries, from Debian's
# source packages of the versions the Linux build uses, into a cached prefix.
#
# Usage: scripts/deps/windows.sh      prints the prefix directory (the last line of output)
#
# The prefix is ${XDG_CACHE_HOME:-$HOME/.cache}/sondex-client/win-deps/<key>, where the key hashes
# the source versions, these scripts, the toolchain file and the compiler: a warm run finds the
# prefix complete and builds nothing. One recipe per library under scripts/deps/win/; each
# library's build log stays beside the prefix. SONDEX_JOBS (default 4) is the job count of one
# library's build; with SONDEX_DEPS_PARALLEL=1 the independent libraries build at the same time.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=fetch-source.sh
source "$here/fetch-source.sh"

cache=${XDG_CACHE_HOME:-$HOME/.cache}/sondex-client/win-deps
jobs=${SONDEX_JOBS:-4}
parallel=${SONDEX_DEPS_PARALLEL:-0}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# recipe, Debian source package, installed binary package giving the Linux build's version.
# A wave needs the libraries of the waves before it; those of one wave may build in parallel.
recipes=(
  "openssl openssl libssl-dev"
  "nghttp2 nghttp2 libnghttp2-14"
  "curl curl libcurl4-openssl-dev"
  "ldns ldns libldns-dev"
  "expat expat libexpat1-dev"
  "libyaml libyaml libyaml-dev"
  "fmtlib fmtlib libfmt-dev"
  "spdlog spdlog libspdlog-dev"
  "googletest - libgtest-dev"
  "cpp-httplib cpp-httplib libcpp-httplib-dev"
  "headers - libboost1.81-dev nlohmann-json3-dev"
)
waves=(
  "openssl nghttp2 expat libyaml fmtlib googletest cpp-httplib headers"
  "curl ldns spdlog"
)

say() { echo "deps: $*" >&2; }
fail() { say "$*"; exit 1; }

# The version of SOURCE to build: the Linux build's own when the archives serve it; else the
# newest served whole (with Debian's patches), unless only the tarball of a newer upstream
# release is served (a later Debian revision of the same upstream release is worth less without
# its patches than an earlier one with them; a newer upstream release is not).
pick_version() {
  local name=$1 installed=$2 served v upstream dir orig_only="" orig_upstream=""
  served=$(debian_source_versions "$name")
  [ -n "$served" ] || fail "no source package '$name' is served by the archives"
  if [ -n "$installed" ] && grep -qxF -- "$installed" <<<"$served"; then
    echo "$installed"
    return
  fi
  while read -r v; do
    upstream=${v#*:}
    upstream=${upstream%-*}
    if [ -n "$orig_only" ] && [ "$upstream" != "$orig_upstream" ]; then break; fi
    dir=$(fetch_debian_source "$cache/src" "$name=$v" 2>/dev/null) || continue
    if [ -d "$dir/debian" ]; then echo "$v"; return; fi
    [ -n "$orig_only" ] || { orig_only=$v; orig_upstream=$upstream; }
  done <<<"$served"
  [ -n "$orig_only" ] || fail "no version of '$name' could be downloaded"
  echo "$orig_only"
}

# --- Sources and versions ------------------------------------------------------------------------
mkdir -p "$cache/src"
declare -A source_dir version
for line in "${recipes[@]}"; do
  read -r recipe pkg bins <<<"$line"
  if [ "$pkg" = - ]; then
    # Built from what the installed packages ship.
    v=""
    for b in $bins; do
      iv=$(debian_installed_source_version "$b")
      [ -n "$iv" ] || fail "$recipe: package $b is not installed (run scripts/setup.sh)"
      v+="${v:+,}$iv"
    done
    version[$recipe]=$v
    source_dir[$recipe]=""
    [ "$recipe" = googletest ] && source_dir[$recipe]=/usr/src/googletest
    continue
  fi
  v=$(pick_version "$pkg" "$(debian_installed_source_version "$bins")")
  version[$recipe]=$v
  source_dir[$recipe]=$(fetch_debian_source "$cache/src" "$pkg=$v") ||
    fail "$recipe: fetching the source package $pkg=$v failed"
done

# --- Cache key -----------------------------------------------------------------------------------
key=$({
  for line in "${recipes[@]}"; do
    read -r recipe _ <<<"$line"
    echo "$recipe ${version[$recipe]}"
  done
  cat "$here/windows.sh" "$here"/win/*.sh "$here/curl-features.sh" "$toolchain"
  x86_64-w64-mingw32-g++-posix --version | head -n 1
  dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev libz-mingw-w64-dev
} | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  say "cached prefix $prefix"
  echo "$prefix"
  exit 0
fi

# --- Build ---------------------------------------------------------------------------------------
# Straight into the prefix (the installed .pc and CMake files name it); it counts as complete only
# once .complete is written, and the libraries a failed run finished are not built again.
logs=$cache/logs-$key
mkdir -p "$prefix" "$logs"
say "building into $prefix (logs in $logs)"

build_recipe() {
  local recipe=$1 work=$cache/work-$key/$recipe
  rm -rf "$work"
  mkdir -p "$work"
  [ -z "${source_dir[$recipe]}" ] || cp -a "${source_dir[$recipe]}/." "$work/"
  # A shell of its own, so that `set -e` holds inside the recipe.
  (cd "$work" && PREFIX=$prefix JOBS=$jobs TOOLCHAIN=$toolchain DEPS=$here \
    VERSION=${version[$recipe]} bash -euxo pipefail \
    -c 'source "$1/common.sh"; source "$1/$2.sh"; build' sh "$here/win" "$recipe") >"$logs/$recipe.log" 2>&1 || return 1
  rm -rf "$work"
  touch "$prefix/.done-$recipe"
}

for wave in "${waves[@]}"; do
  pids=()
  names=()
  failed=()
  for recipe in $wave; do
    [ -f "$prefix/.done-$recipe" ] && continue
    say "$recipe ${version[$recipe]}"
    if [ "$parallel" = 1 ]; then
      build_recipe "$recipe" &
      pids+=($!)
      names+=("$recipe")
    elif ! build_recipe "$recipe"; then
      failed+=("$recipe")
      break
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${names[$i]}")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    for recipe in "${failed[@]}"; do
      say "FAILED: $recipe ${version[$recipe]}; its log, $logs/$recipe.log, ends:"
      tail -n 25 "$logs/$recipe.log" | sed 's/^/    /' >&2
    done
    exit 1
  fi
done

rm -rf "$cache/work-$key"
touch "$prefix/.complete"
say "done: $prefix"
echo "$prefix"
