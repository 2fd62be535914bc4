#!/usr/bin/env bash
# build.sh DIR [--configure-only] [cmake options...]: configures (once) and builds the project
# into DIR; with --configure-only it stops after configuring.
# With ccache present, compiles go through it; paths below the checkout are hashed relative to
# it, so another clone of the tree reuses the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
configure_only=0
if [ "${1:-}" = --configure-only ]; then
  configure_only=1
  shift
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  cache="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$cache" -DCMAKE_C_COMPILER_LAUNCHER="$cache")
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@"
fi
[ "$configure_only" = 1 ] || cmake --build "$dir"
