#!/usr/bin/env bash
# extras.sh PREFIX: the project's other Windows dependencies into PREFIX: libqrencode built from
# Debian's source with the MinGW-w64 toolchain, and the platform-neutral headers of QCoro and
# nlohmann::json copied from Debian's packages.
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-extras-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/include"
cp -r /usr/include/qcoro6 "$prefix/include/"
cp -r /usr/include/nlohmann "$prefix/include/"
cd "$work"
# The archive serves qrencode's upstream tarball but not Debian's packaging of it: take the former.
apt-get source --download-only -qq qrencode >apt.log 2>&1 || true
tarball=$(find . -maxdepth 1 -name 'qrencode_*.orig.tar.*' -print -quit)
[ -n "$tarball" ] || { cat apt.log; echo "extras: no qrencode source" >&2; exit 1; }
tar xf "$tarball"
src=$(find . -mindepth 1 -maxdepth 1 -type d -name 'qrencode*' -print -quit)
cmake -S "$src" -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON >build.log 2>&1 || { tail -40 build.log; exit 1; }
cmake --build build >>build.log 2>&1 || { tail -40 build.log; exit 1; }
cmake --install build >>build.log 2>&1 || { tail -40 build.log; exit 1; }
