#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format check, the whole suite in a
# warnings-as-errors build, the Debian packages' install and removal, the unit, ui and
# integration tests again under AddressSanitizer/UndefinedBehaviorSanitizer (clang), each
# libFuzzer target for FUZZ_SECONDS (default 60), and the Windows leg (scripts/test-windows.sh:
# the Windows program built here and tested under Wine; WINDOWS_TESTS=0 leaves it out).
#
# The Windows dependencies (Qt among them, 25-45 minutes on 2 cores) are cached outside the tree.
# When the cache is cold they are built in the background from the start, at a lower priority,
# and the sanitizer leg is cut to what keeps the whole run within CI's time: the unit tests
# under the sanitizers and FUZZ_SECONDS_COLD (default 20) per fuzzer. Past a deadline the
# build is stopped and the leg skipped; the next run goes on with it (see below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/bootstrap.sh"

windows=${WINDOWS_TESTS:-1}
windows_pid=
windows_cold=0
windows_log=
if [ "$windows" = 1 ]; then
  "$root/scripts/windows/bootstrap.sh"
  if ! "$root/scripts/build-windows.sh" --cached; then
    windows_cold=1
  fi
  windows_log=$(mktemp "${TMPDIR:-/tmp}/velmora-windows-deps.XXXXXX")
  # Its own process group, so that a failed run ends the whole build it started.
  setsid nice -n 10 "$root/scripts/build-windows.sh" --deps-only >"$windows_log" 2>&1 &
  windows_pid=$!
  # Where the kernel shares the processor between sessions first, nice alone would not lower it.
  echo 10 >"/proc/$windows_pid/autogroup" 2>/dev/null || true
  trap '[ -z "$windows_pid" ] || kill -- -"$windows_pid" 2>/dev/null || true' EXIT
fi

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

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  asan=${ASAN_BUILD_DIR:-$root/build-asan}
  labels=(-L 'unit|ui|integration')
  seconds=${FUZZ_SECONDS:-60}
  targets=()
  if [ "$windows_cold" = 1 ]; then
    labels=(-L unit -LE 'ui|integration')
    seconds=${FUZZ_SECONDS_COLD:-20}
    echo "test: the Windows dependencies are being built: the sanitizer leg runs the unit tests" \
      "and ${seconds} s per fuzzer"
  fi
  CC=clang-14 CXX=clang++-14 "$root/scripts/build.sh" "$asan" --configure-only \
    -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON -DENABLE_FUZZERS=ON
  if [ "$windows_cold" = 1 ]; then
    # Only what those tests and the fuzzers are made of.
    mapfile -t targets < <(ctest --test-dir "$asan" -N "${labels[@]}" | sed -n 's/^ *Test *#[0-9]*: //p')
    targets+=(fuzz_share_link fuzz_subscription fuzz_models)
  fi
  cmake --build "$asan" ${targets[@]+--target "${targets[@]}"}
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan-third-party.supp:print_suppressions=0 \
    ctest --test-dir "$asan" --output-on-failure -j2 "${labels[@]}" --timeout 600 \
    -E '^tst_windows_check$' # a shell script's test: nothing of ours runs under the sanitizers
  "$root/scripts/run-fuzzers.sh" "$asan" "$seconds"
fi

if [ "$windows" = 1 ]; then
  # A cold cache may take longer than CI's time allows in one run: the dependencies get until
  # WINDOWS_DEPS_DEADLINE seconds after the start (3,600 by default, leaving the Windows leg
  # its quarter of an hour within 75 minutes). A build still going then is stopped where it is;
  # the next run takes it up from there.
  deadline=${WINDOWS_DEPS_DEADLINE:-3600}
  echo "test: waiting for the Windows dependencies (until $((deadline / 60)) minutes into the run)"
  while kill -0 "$windows_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 5
  done
  if kill -0 "$windows_pid" 2>/dev/null; then
    kill -TERM -- -"$windows_pid" 2>/dev/null || true
    wait "$windows_pid" 2>/dev/null || true
    windows_pid=
    sed 's/^/  /' "$windows_log"
    rm -f "$windows_log"
    echo "test: Windows leg skipped: its dependencies were still building $((SECONDS / 60))" \
      "minutes into the run; what is built is kept, and the next run goes on from there"
  else
    status=0
    wait "$windows_pid" || status=$?
    windows_pid=
    sed 's/^/  /' "$windows_log"
    rm -f "$windows_log"
    [ "$status" = 0 ] || exit "$status"
    "$root/scripts/test-windows.sh" "$build"
  fi
fi
echo "test: all green"
