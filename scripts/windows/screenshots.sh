#!/usr/bin/env bash
# screenshots.sh OUT_DIR [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR]: the Windows window under Wine,
# pictured on a private Xvfb display: the sign-in screen and the dashboard (signed in to the demo
# panel, which runs as a Linux program on loopback), in English, Thai and Chinese, light and dark,
# as OUT_DIR/windows-<screen>-<language>-<theme>.png. Needs a finished scripts/build-windows.sh.
# Everything started here is stopped by its process id; the Wine prefix is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
build=${2:-$root/build-windows}
linux_build=${3:-$root/build-ci}
"$root/scripts/windows/bootstrap.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
program=$build/VelmoraVPN
[ -f "$program/velmora.exe" ] || { echo "screenshots: no $program/velmora.exe" >&2; exit 1; }

# shellcheck source=wine-session.sh
source "$root/scripts/windows/wine-session.sh"
trap wine_session_stop EXIT
trap 'exit 130' INT TERM
wine_session_start "$(mktemp -d "${TMPDIR:-/tmp}/velmora-shots-XXXXXX")"
work=$wine_session_work
demo_panel_start "$linux_build"

# picture NAME: the window of the running program, once it has settled, into OUT_DIR/NAME.png.
picture() {
  local id=
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name VelmoraVPN 2>/dev/null | tail -n1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "screenshots: no window for $1" >&2; return 1; }
  sleep 6 # the splash, the sign-in check and the first frames
  xwd -silent -id "$id" | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png"
  echo "screenshots: $out/$1.png"
}

for language in en th zh; do
  for theme in light dark; do
    for screen in login dashboard; do
      prefs=$work/prefs-$language-$theme-$screen.ini
      printf '[General]\nlanguage=%s\ntheme_mode=%s\n' "$language" "$theme" >"$prefs"
      export VELMORA_PREFERENCES_FILE="Z:${prefs//\//\\}"
      if [ "$screen" = dashboard ]; then
        echo demo123456 | wine "$program/velmora-cli.exe" login demo@velmora.test \
          --password-stdin >"$work/cli.log" 2>&1
      fi
      wine "$program/velmora.exe" >"$work/window.log" 2>&1 &
      window=$!
      wine_session_pids+=("$window")
      picture "windows-$screen-$language-$theme"
      kill "$window" 2>/dev/null || true
      wait "$window" 2>/dev/null || true
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
    done
  done
done
