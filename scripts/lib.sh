# Shared by the scripts: installing what is missing, and configuring a preset.
# shellcheck shell=bash

KESTRUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Paths relative to the checkout, so that several checkouts share one compiler cache.
export CCACHE_BASEDIR="$KESTRUNE_ROOT"
# The build folder's own path is left out of what an object is found by, or each checkout would compile everything
# anew; the debug information then names the folder of whichever checkout built it first.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Precompiled headers are only cached when ccache may ignore their time stamps.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}

say() { printf '\033[1m%s\033[0m\n' "$*" >&2; }

# Prints the comment at the top of a script, which says how it is used, without its comment marks.
usage_of() {
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$1"
}

# Installs the Debian packages named in the given lists that are not installed yet.
ensure_packages() {
  local wanted missing=()
  wanted=$(grep -hv '^\s*#' "$@" | sed '/^\s*$/d')
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "Installing ${#missing[@]} packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Fonts and icons come from npm, pinned, unpacked into data/ with their licences.
ensure_assets() {
  "$KESTRUNE_ROOT/scripts/fetch-assets"
}

# The sanitizers look for a symbolizer of their own version, which Debian does not install beside clang: name the one
# there is, so that reports give functions and lines, and so that the leak suppressions, which match function names,
# can match at all.
use_symbolizer() {
  command -v llvm-symbolizer >/dev/null || return 0
  export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer)}
  export TSAN_SYMBOLIZER_PATH=${TSAN_SYMBOLIZER_PATH:-$ASAN_SYMBOLIZER_PATH}
}

# Stops with a message when the file system of the checkout has less than $1 GB free for what $2 names.
ensure_disk() {
  local need_gb=$1 what=$2 free_kb
  free_kb=$(df -Pk "$KESTRUNE_ROOT" | awk 'NR == 2 { print $4 }')
  [ "$free_kb" -ge $((need_gb * 1024 * 1024)) ] && return 0
  say "Not enough free disk for $what: $((free_kb / 1024 / 1024)) GB free on $(df -P "$KESTRUNE_ROOT" | awk 'NR == 2 { print $6 }'), $need_gb GB needed. Free some (build folders no longer used: rm -rf build/PRESET) and run again."
  exit 1
}

jobs_for_build() {
  if [ -n "${KESTRUNE_JOBS:-}" ]; then echo "$KESTRUNE_JOBS"; else nproc; fi
}

configure() {
  local preset=$1
  if [ ! -f "$KESTRUNE_ROOT/build/$preset/build.ninja" ]; then
    say "Configuring the $preset build"
    cmake --preset "$preset" -S "$KESTRUNE_ROOT" >/dev/null
  fi
}

build() {
  local preset=$1
  shift
  configure "$preset"
  say "Building ($preset)"
  cmake --build "$KESTRUNE_ROOT/build/$preset" -j "$(jobs_for_build)" "$@"
}
