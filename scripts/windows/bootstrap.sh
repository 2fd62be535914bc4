#!/usr/bin/env bash
# Installs what the Windows build and its tests need besides scripts/bootstrap.sh's packages, and
# a deb-src entry for Debian's sources (Qt, qrencode and v2ray are built from them). Idempotent.
set -euo pipefail
packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev # the cross compiler
  dpkg-dev xz-utils bzip2 # apt-get source and the tarballs
  wine wine64 xvfb xauth # running the tests and taking the screenshots
  nsis zip # the installer and the portable folder
  x11-apps netpbm xdotool # the window's pictures (scripts/windows/screenshots.sh)
  fonts-noto-core fonts-noto-cjk qcoro-qt6-dev nlohmann-json3-dev
)
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == *"install ok installed"* ]] || missing+=("$p")
done
updated=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # The same archive as the binary packages, for sources.
  "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/velmora-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  "${sudo_cmd[@]}" apt-get update -qq
  updated=1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows bootstrap: installing ${missing[*]}"
  [ "$updated" = 1 ] || "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
echo "windows bootstrap: all packages present"
