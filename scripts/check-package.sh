#!/usr/bin/env bash
# Builds the Debian packages, installs them on this machine, signs in with the installed command
# line against the installed demo panel, removes both packages and checks that none of their
# files is left behind. Needs root (apt-get).
#
#   scripts/check-package.sh            a Release build of the packaged targets in build-package/
#   scripts/check-package.sh BUILD_DIR  an already configured build folder (CI's RelWithDebInfo)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -ge 1 ]]; then
  build=$(cd "$1" && pwd)
else
  build=$root/build-package
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
work=$(mktemp -d)
panel_pid=
cleanup() {
  [[ -n $panel_pid ]] && kill "$panel_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cmake --build "$build" --target velmora velmora-cli velmora-panel velmora_app_icons
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$build/packages" >/dev/null)
shopt -s nullglob
debs=("$build"/packages/velmora_*.deb "$build"/packages/velmora-demo-panel_*.deb)
[[ ${#debs[@]} -eq 2 ]] || fail "expected two packages, found: ${debs[*]}"
for deb in "${debs[@]}"; do
  echo "== $(basename "$deb")"
  dpkg-deb --field "$deb" Package Depends
done
# The listing is read whole before it is searched: under pipefail, a search that stops reading
# before dpkg-deb has finished writing fails the pipeline.
contents=$(dpkg-deb --contents "$build"/packages/velmora_*.deb)
grep -qF './usr/share/applications/velmora.desktop' <<<"$contents" \
  || fail "the desktop entry is not in the package"
grep -qF 'hicolor/256x256/apps/velmora.png' <<<"$contents" || fail "the icons are not in the package"

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${debs[@]}" >/dev/null
dpkg -L velmora velmora-demo-panel >"$work/files"
command -v velmora-cli >/dev/null || fail "velmora-cli is not on PATH after the install"

# The installed demo panel on a free loopback port, and the installed command line against it.
velmora-panel --port 0 >"$work/panel.log" 2>&1 &
panel_pid=$!
for _ in $(seq 50); do
  grep -q '^listening ' "$work/panel.log" && break
  sleep 0.1
done
url=$(sed -n 's/^listening \(http[^ ]*\).*/\1/p;T;q' "$work/panel.log")
[[ -n $url ]] || fail "the demo panel did not start: $(cat "$work/panel.log")"
export HOME=$work/home VELMORA_PANEL_HOST=${url%/} VELMORA_PREFERENCES_FILE=$work/prefs.ini
mkdir -p "$HOME"
echo demo123456 | velmora-cli login demo@velmora.test --password-stdin
velmora-cli nodes | tee "$work/nodes"
[[ $(grep -c . "$work/nodes") -ge 2 ]] || fail "the installed command line listed no nodes"
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
panel_pid=

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq velmora velmora-demo-panel >/dev/null
left=0
while read -r path; do
  if [[ -e $path && ! -d $path ]] || [[ -L $path ]]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[[ $left -eq 0 ]] || fail "files of the packages are left after removal"
echo "check-package: built, installed, ran and removed cleanly"
