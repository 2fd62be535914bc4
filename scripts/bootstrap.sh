#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent: runs
# apt-get update once, and only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-httpserver-dev libgl-dev
  libfontconfig-dev # which installed font can draw a flag emoji
  qt6-svg-dev # its library carries the SVG image plugin the style sheet's indicators load
  qcoro-qt6-dev nlohmann-json3-dev
  clang-14 libclang-rt-14-dev clang-format-14
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev python3 # scripts/check-windows.sh
  v2ray shadowsocks-libev curl openssl ca-certificates
  fonts-noto-core fonts-noto-cjk fonts-material-design-icons-iconfont
  fonttools # the bundled icon font is cut down to the icons the window draws
  libqrencode-dev # the payment screen draws QR codes
  libzbar-dev # the payment screen's test reads them back
  qtkeychain-qt6-dev # the stored sign-in in the OS keychain
  gnome-keyring dbus-daemon # the keychain tests run a private Secret Service
  dpkg-dev fakeroot # scripts/check-package.sh builds the Debian packages
  ccache # repeated builds of the same sources, in any clone
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [[ $status != *"install ok installed"* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
# Debian's v2ray package enables a system service; our tests start their own cores only.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet v2ray 2>/dev/null; then
  systemctl disable --now v2ray >/dev/null 2>&1 || true
fi
echo "bootstrap: all packages present"
