#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format check, the whole suite in a
# warnings-as-errors build, the Debian packages' install and removal, the unit, ui and
# integration tests again under AddressSanitizer/UndefinedBehaviorSanitizer (clang), and each
# libFuzzer target for FUZZ_SECONDS (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/bootstrap.sh"

"$root/scripts/check-format.sh"
"$root/scripts/check-pipes.sh"

build=${BUILD_DIR:-$root/build-ci}
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
# No Windows build can be made here: the Windows sources are compiled, syntax only, with MinGW-w64.
"$root/scripts/check-windows.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600
# The Debian packages: built, installed, used against the demo panel, then removed without a trace.
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" "$root/scripts/check-package.sh" "$build"

# The Windows leg (scripts/test-windows.sh), when the Windows dependencies are already cached: a
# cold cache means building Qt for Windows (25-45 minutes), which the test run leaves to
# ./scripts/build-windows.sh. WINDOWS_TESTS=0 skips the leg, =1 runs it even from a cold cache.
windows_cache=${VELMORA_WINDOWS_CACHE:-/var/cache/velmora-windows}
if [ "${WINDOWS_TESTS:-auto}" = 1 ]; then
  "$root/scripts/test-windows.sh" "$build"
elif [ "${WINDOWS_TESTS:-auto}" != 0 ] && compgen -G "$windows_cache/qt-*/.complete" >/dev/null; then
  status=0
  VELMORA_WINDOWS_CACHED_ONLY=1 "$root/scripts/test-windows.sh" "$build" || status=$?
  if [ "$status" = 3 ]; then
    echo "test: Windows leg skipped: its dependency cache is out of date"
  elif [ "$status" != 0 ]; then
    exit "$status"
  fi
else
  echo "test: Windows leg skipped: no Windows dependencies cached in $windows_cache" \
    "(./scripts/build-windows.sh builds them once; WINDOWS_TESTS=1 runs the leg anyway)"
fi

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  asan=${ASAN_BUILD_DIR:-$root/build-asan}
  CC=clang-14 CXX=clang++-14 "$root/scripts/build.sh" "$asan" -DCMAKE_BUILD_TYPE=Debug \
    -DENABLE_SANITIZERS=ON -DENABLE_FUZZERS=ON
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan-third-party.supp:print_suppressions=0 \
    ctest --test-dir "$asan" --output-on-failure -j2 -L 'unit|ui|integration' --timeout 600 \
    -E '^tst_windows_check$' # a shell script's test: nothing of ours runs under the sanitizers
  "$root/scripts/run-fuzzers.sh" "$asan" "${FUZZ_SECONDS:-60}"
fi
echo "test: all green"
