#!/bin/sh
# Runs a test inside a private D-Bus session: with "--keyring", a gnome-keyring-daemon serving the
# Secret Service on an unlocked, unencrypted test keyring in a throw-away home; without, a bus
# where no Secret Service answers; with "--bare", a bus that can start no service at all.
set -eu
keyring=0
bus_config=
case "${1:-}" in
  --keyring) keyring=1; shift ;;
  --bare) bus_config=--config-file=$(cd "$(dirname "$0")" && pwd)/bare-session-bus.conf; shift ;;
esac
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VELMORA_TEST_KEYRING=$keyring
if [ $keyring = 1 ]; then
  # A default "login" keyring without a password: nothing has to prompt on a desktop-less bus.
  mkdir -p "$XDG_DATA_HOME/keyrings"
  printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
    >"$XDG_DATA_HOME/keyrings/login.keyring"
  printf login >"$XDG_DATA_HOME/keyrings/default"
  chmod 600 "$XDG_DATA_HOME/keyrings/login.keyring" "$XDG_DATA_HOME/keyrings/default"
fi
# dbus-run-session ends the bus, and with it the keyring daemon, when the test exits.
exec dbus-run-session $bus_config -- sh -c '
  if [ "$VELMORA_TEST_KEYRING" = 1 ]; then
    gnome-keyring-daemon --start --components=secrets >/dev/null
  fi
  exec "$@"' sh "$@"
