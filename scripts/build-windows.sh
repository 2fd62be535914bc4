#!/usr/bin/env bash
# build-windows.sh [BUILD_DIR]: the Windows program, built here with Debian's MinGW-w64.
# build-windows.sh --deps-only: steps 1 and 2 alone (the test run starts it early, in the
# background, so that a cold cache is built while the Linux legs run).
# build-windows.sh --cached: exits 0 when every dependency is cached already, 1 otherwise.
# LINUX_BUILD_DIR (default build-ci) is a Linux build of this tree, for the one build-time tool
# the cross build runs here (tools/svg-to-png); only that target is built there if missing.
#
# 1. Installs what is missing (scripts/bootstrap.sh, then the Windows tools).
# 2. Builds the Windows dependencies once into a cache outside the tree
#    (VELMORA_WINDOWS_CACHE, default /var/cache/velmora-windows), each folder named by a key over
#    the source versions and the recipe that builds it, so a second run reuses them:
#      qt-KEY       Qt Base from Debian's source (scripts/windows/qt.sh); the archive serves
#                   neither Qt Svg's nor Qt HttpServer's, so the test panel stays a Linux
#                   program and the SVG pictures are drawn as PNG on this machine
#      extras-KEY   libqrencode, QCoro's and nlohmann's headers (scripts/windows/extras.sh)
#      core-KEY     v2ray.exe, Debian's v2ray built for Windows (scripts/windows/core.sh)
# 3. Builds velmora.exe, velmora-cli.exe and the Windows test programs into BUILD_DIR (default
#    build-windows), with ccache where present.
# 4. Gathers the portable folder BUILD_DIR/VelmoraVPN (scripts/windows/gather.sh), packs it as
#    BUILD_DIR/VelmoraVPN-VERSION-windows-x64.zip and builds the NSIS installer
#    BUILD_DIR/VelmoraVPN-VERSION-setup.exe (packaging/windows/installer.nsi).
#
# Prints the paths of the cache folders it used as KEY=PATH lines in BUILD_DIR/windows-deps.env
# for scripts/test-windows.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps_only=0
cached_check=0
case ${1:-} in
--deps-only) deps_only=1 && shift ;;
--cached) cached_check=1 && shift ;;
esac
build=${1:-$root/build-windows}
win=$root/scripts/windows

"$root/scripts/bootstrap.sh"
"$win/bootstrap.sh"

cache=${VELMORA_WINDOWS_CACHE:-/var/cache/velmora-windows}
mkdir -p "$cache"

# key FILE... -- WORD...: twelve hex digits over the files' contents and the words.
key() {
  local files=() words=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  words=("$@")
  { cat "${files[@]}"; printf '%s\n' "${words[@]}"; } | sha256sum | cut -c1-12
}
source_version() {
  local text
  text=$(apt-cache showsrc "$1")
  sed -n 's/^Version: //p' <<<"$text" | sort -V | tail -n1
}

# build_once DIR COMMAND...: runs COMMAND into DIR.partial, then moves it to DIR; nothing to do
# when DIR is there. A run cut short leaves no DIR behind, so the next run starts it again.
build_once() {
  local dir=$1
  shift
  [ -e "$dir/.complete" ] && return 0
  rm -rf "$dir.partial"
  mkdir -p "$dir.partial"
  echo "build-windows: building $(basename "$dir") (once; cached in $cache)"
  local started=$SECONDS
  "$@" "$dir.partial"
  touch "$dir.partial/.complete"
  rm -rf "$dir"
  mv "$dir.partial" "$dir"
  echo "build-windows: $(basename "$dir") took $((SECONDS - started)) s"
}

qt_versions=("qt6-base $(source_version qt6-base)")
qt=$cache/qt-$(key "$win/qt.sh" "$win/mingw-w64.cmake" -- "${qt_versions[@]}")
extras=$cache/extras-$(key "$win/extras.sh" "$win/mingw-w64.cmake" -- \
  "qrencode $(source_version qrencode)" "$(dpkg-query -W -f='${Version}' qcoro-qt6-dev)" \
  "$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)")
core=$cache/core-$(key "$win/core.sh" -- "golang-v2ray-core $(source_version golang-v2ray-core)")
if [ "$cached_check" = 1 ]; then
  for dir in "$core" "$extras" "$qt"; do
    [ -e "$dir/.complete" ] || exit 1
  done
  exit 0
fi
# The core first: its recipe may install Go packages, which is best over before the test run
# installs its own Debian packages.
build_once "$core" "$win/core.sh"
build_once "$extras" "$win/extras.sh"
# Built where it stays: Qt keeps its install prefix in its tool scripts. Its build folder
# ($qt.work) stays until Qt is installed, so a run stopped part-way is taken up by the next.
if [ ! -e "$qt/.complete" ]; then
  mkdir -p "$qt"
  if [ -f "$qt.work/build/.ninja_log" ]; then
    echo "build-windows: building Qt for Windows, going on from the last run's" \
      "$(wc -l <"$qt.work/build/.ninja_log") steps"
  else
    echo "build-windows: building Qt for Windows (once; 25-45 minutes on 2 cores)"
  fi
  started=$SECONDS
  "$win/qt.sh" "$qt" "$qt.work"
  touch "$qt/.complete"
  rm -rf "$qt.work"
  echo "build-windows: Qt took $((SECONDS - started)) s"
fi
[ "$deps_only" = 0 ] || exit 0

mkdir -p "$build"
build=$(cd "$build" && pwd)

cat >"$build/windows-deps.env" <<EOF
VELMORA_WINDOWS_QT=$qt
VELMORA_WINDOWS_EXTRAS=$extras
VELMORA_WINDOWS_CORE=$core
EOF

linux_build=${LINUX_BUILD_DIR:-$root/build-ci}
if [ ! -f "$linux_build/build.ninja" ]; then
  cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$linux_build" --target velmora-svg-to-png
svg_tool=$(find "$linux_build/tools" -name velmora-svg-to-png -type f -perm -u+x -print -quit)

# The project. The font folder is where the offscreen platform reads fonts under Wine.
fonts=$build/fonts
mkdir -p "$fonts"
for f in /usr/share/fonts/truetype/noto/NotoSans-{Regular,Bold}.ttf \
  /usr/share/fonts/truetype/noto/NotoSansThai-{Regular,Bold}.ttf \
  /usr/share/fonts/truetype/noto/NotoSansLao-{Regular,Bold}.ttf \
  /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc; do
  [ -e "$fonts/$(basename "$f")" ] || cp "$f" "$fonts/"
done
launcher=()
if command -v ccache >/dev/null 2>&1; then
  cache_env="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$cache_env" -DCMAKE_C_COMPILER_LAUNCHER="$cache_env")
fi
project=$build/project
if [ ! -f "$project/build.ninja" ]; then
  cmake -S "$root" -B "$project" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$win/mingw-w64.cmake" \
    -DVELMORA_WINDOWS_ROOTS="$qt;$extras" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    -DVELMORA_WINDOWS_FONT_DIR="$fonts" -DVELMORA_HOST_SVG_TOOL="$svg_tool" \
    -DWARNINGS_AS_ERRORS=ON
fi
started=$SECONDS
cmake --build "$project"
echo "build-windows: the project took $((SECONDS - started)) s"

"$win/gather.sh" "$project" "$qt" "$core" "$build/VelmoraVPN"
version=$(sed -n 's/^project(VelmoraVPN VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
zip=$build/VelmoraVPN-$version-windows-x64.zip
rm -f "$zip"
(cd "$build" && zip -qr -9 "$zip" VelmoraVPN)
makensis -V2 -DVERSION="$version" -DSOURCE="$build/VelmoraVPN" \
  -DOUTFILE="$build/VelmoraVPN-$version-setup.exe" "$root/packaging/windows/installer.nsi"
echo "build-windows: $(du -h "$zip" | cut -f1) $zip"
echo "build-windows: $(du -h "$build/VelmoraVPN-$version-setup.exe" | cut -f1)" \
  "$build/VelmoraVPN-$version-setup.exe"
