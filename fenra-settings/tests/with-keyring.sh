#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked gnome-keyring, in a
# throw-away HOME, so tests reach a real Secret Service without touching the user's.
# (As root, dbus-daemon may print that it could not raise its fd limit; that is harmless.)
# No display reaches the session: the keyring's unlock prompt can never be shown, so a
# locked keyring stays locked, as when a person dismisses the prompt.
set -eu
unset DISPLAY WAYLAND_DISPLAY

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fenra-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"

status=0
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
  dbus-run-session -- sh -c '
    # A non-empty password creates the login keyring and leaves it unlocked.
    printf "fenra-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"
  ' with-keyring "$@" || status=$?
exit "$status"
