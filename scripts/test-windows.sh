#!/usr/bin/env bash
# test-windows.sh [LINUX_BUILD_DIR]: builds the Windows program (scripts/build-windows.sh, its
# dependency cache reused) and tests it under Wine, in a private Wine prefix and a private Xvfb
# display, ending with the plain line "N passed, N failed":
#   - every Windows test program (tests/CMakeLists.txt lists them), through CTest and Wine;
#   - velmora-cli.exe against the demo panel, which runs as a Linux program on loopback
#     (LINUX_BUILD_DIR, default build-ci, holds tools/panel/velmora-panel; built if missing);
#   - the installer: a silent install, the installed command line signing in and listing nodes,
#     a silent uninstall that leaves no program file, no Start-menu entry and no Run value.
# Everything started here is stopped by its process id; the prefix is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${1:-${BUILD_DIR:-$root/build-ci}}
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
started_at=$SECONDS

"$root/scripts/build-windows.sh" "$build"
# shellcheck disable=SC1091
source "$build/windows-deps.env"
if [ ! -x "$linux_build/tools/panel/velmora-panel" ]; then
  "$root/scripts/build.sh" "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$linux_build" --target velmora-panel
fi

# shellcheck source=windows/wine-session.sh
source "$root/scripts/windows/wine-session.sh"
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-XXXXXX")
user=${USER:-$(id -un)} # Wine names the Windows user after the Unix one
export WINEPATH="$VELMORA_WINDOWS_QT/bin;/usr/lib/gcc/x86_64-w64-mingw32/12-posix;/usr/x86_64-w64-mingw32/lib"
wine_session_start "$work"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }

# 1. The test programs.
ctest_log=$work/ctest.log
if ctest --test-dir "$build/project" --output-on-failure --timeout 600 >"$ctest_log" 2>&1; then :; fi
summary=$(sed -n 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*$/\1 \2/p' \
  "$ctest_log")
if [ -z "$summary" ]; then
  cat "$ctest_log"
  fail "ctest ran no test"
else
  read -r tests_failed tests_total <<<"$summary"
  passed=$((passed + tests_total - tests_failed))
  failed=$((failed + tests_failed))
  grep -E '^ *[0-9]+/[0-9]+ Test' "$ctest_log" || true
  [ "$tests_failed" -eq 0 ] || cat "$ctest_log"
fi

# 2. The demo panel on a free loopback port, for the command line.
demo_panel_start "$linux_build"

# cli EXE ARGS...: the command line under Wine, output in $work/out.
cli() {
  local exe=$1
  shift
  VELMORA_PREFERENCES_FILE=$work/prefs-$(basename "$(dirname "$exe")").ini \
    wine "$exe" "$@" >"$work/out" 2>"$work/err"
}
check_cli() {
  local exe=$1 label=$2
  if echo demo123456 | cli "$exe" login demo@velmora.test --password-stdin; then
    pass "$label: sign-in"
  else
    fail "$label: sign-in: $(cat "$work/out" "$work/err")"
  fi
  if cli "$exe" nodes --json && grep -q '"server"' "$work/out"; then
    pass "$label: node list"
  else
    fail "$label: node list: $(cat "$work/out" "$work/err")"
  fi
}
check_cli "$build/VelmoraVPN/velmora-cli.exe" "portable folder"

# 3. The installer.
setup=$(find "$build" -maxdepth 1 -name 'VelmoraVPN-*-setup.exe' -print -quit)
installed=$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/VelmoraVPN
if wine "$setup" /S && wineserver -w && [ -f "$installed/velmora-cli.exe" ]; then
  pass "installer: silent install"
else
  fail "installer: silent install: $(ls "$installed" 2>&1)"
fi
check_cli "$installed/velmora-cli.exe" "installed"
# The window's start at sign-in, as the settings switch leaves it.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v VelmoraVPN /t REG_SZ \
  /d "\"C:\\users\\$user\\AppData\\Local\\Programs\\VelmoraVPN\\velmora.exe\"" /f >/dev/null
wine "$installed/uninstall.exe" /S "_?=C:\\users\\$user\\AppData\\Local\\Programs\\VelmoraVPN" || true
wineserver -w
# With _?= the uninstaller runs in place and so cannot remove itself.
rm -f "$installed/uninstall.exe"
rmdir "$installed" 2>/dev/null || true
left=$(find "$installed" -type f 2>/dev/null || true)
if [ -z "$left" ]; then pass "uninstaller: no program file left"; else fail "uninstaller left: $left"; fi
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v VelmoraVPN \
  >/dev/null 2>&1; then
  fail "uninstaller: the Run value is still there"
else
  pass "uninstaller: no Run value"
fi
menu=$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/VelmoraVPN
if [ -e "$menu" ]; then fail "uninstaller: Start-menu folder left"; else pass "uninstaller: no Start-menu entry"; fi

echo "test-windows: $((SECONDS - started_at)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
