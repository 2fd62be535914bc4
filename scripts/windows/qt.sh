#!/usr/bin/env bash
# qt.sh PREFIX WORK: Qt Base for Windows from Debian's source (qt6-base), built with the
# MinGW-w64 toolchain against the host Qt's tools (moc, rcc, uic) in WORK and installed into
# PREFIX. A run cut short (the test run stops it when its time is up) leaves WORK as it was, and
# the next run goes on from there: the source is fetched once, configured once, and Ninja builds
# what is left. Its own hash keys the cache (scripts/build-windows.sh): change it only when the
# Qt build must change.
# Switches: Debian's tarball lacks src/3rdparty/wintab (tablet events, and Direct2D that includes
# it); with OpenGL off, INPUT_opengl=no keeps dynamic GL off; DirectWrite 3 needs Direct2D.
set -euo pipefail
prefix=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
if [ ! -e source/.complete ]; then
  rm -rf source
  mkdir source
  (cd source && apt-get source -qq qt6-base >../apt.log 2>&1) || { cat apt.log; exit 1; }
  touch source/.complete
fi
src=$(find source -mindepth 1 -maxdepth 1 -type d -name 'qt6-base*' -print -quit)
# CMake writes build.ninja last: without it the configuring did not end, and runs again.
[ -f build/build.ninja ] || cmake -S "$src" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_SHARED_LIBS=ON \
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
  -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF \
  -DFEATURE_schannel=ON -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_testlib=ON -DFEATURE_concurrent=ON \
  >build.log 2>&1 || { tail -40 build.log; exit 1; }
cmake --build build >>build.log 2>&1 || { tail -60 build.log; exit 1; }
cmake --install build >>build.log 2>&1 || { tail -40 build.log; exit 1; }
