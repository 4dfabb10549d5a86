#!/usr/bin/env bash
# Makes the Debian package with CPack into a temporary directory, checks its control fields
# and contents, unpacks it and runs the unpacked program on a private X server: it renders
# its page, and its window carries the class the desktop entry names and the icon the
# package installs.
set -euo pipefail
: "${FENRA_CPACK:?}" "${FENRA_BUILD_DIR:?}" "${FENRA_VERSION:?}" "${FENRA_APP_ID:?}" "${FENRA_WEBSITE_HOST:?}"
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$FENRA_CPACK" -G DEB -B "$work/out" --config "$FENRA_BUILD_DIR/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb=$work/out/fenraoffice-hub_${FENRA_VERSION}_$arch.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
while read -r name expected; do
  [ "$(field "$name")" = "$expected" ] || fail "$name is '$(field "$name")', expected '$expected'"
done <<FIELDS
Package fenraoffice-hub
Version $FENRA_VERSION
Architecture $arch
Section x11
Homepage https://$FENRA_WEBSITE_HOST/
FIELDS
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libc6; do
  field Depends | grep -Eq "(^|, )$library( |,|$)" || fail "Depends lacks $library: $(field Depends)"
done
[[ $(field Maintainer) == *@* ]] || fail "Maintainer '$(field Maintainer)' has no address"
[ "$(field Description | wc -l)" -gt 1 ] || fail "Description has no long text"

id=$FENRA_APP_ID
expected_files=(
  ./usr/bin/fenraoffice-hub
  "./usr/share/applications/$id.desktop"
  "./usr/share/dbus-1/services/$id.service"
  "./usr/share/metainfo/$id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$id.svg"
  "./usr/share/icons/hicolor/128x128/apps/$id.png"
)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's:/$::' >"$work/contents"
for path in "${expected_files[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
outside=$(grep -Ev '^\./(usr(/.*)?)?$' "$work/contents" || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/fenraoffice-hub

# The bus starts the program where the package puts it.
service_exec=$(sed -n 's/^Exec=//p' "$root/usr/share/dbus-1/services/$id.service")
[ "$service_exec" = "/usr/bin/fenraoffice-hub --gapplication-service" ] ||
  fail "the D-Bus service file runs '$service_exec'"

# A private X server on a display number it picks itself, and a home of the test's own.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state
mkdir -p "$HOME"

printed=$(timeout 120 "$program" --screenshot "$work/hub.png") || fail "--screenshot failed"
[ "$printed" = "$work/hub.png" ] || fail "--screenshot printed '$printed'"
read -r format width height < <(identify -format '%m %w %h\n' "$work/hub.png")
if [ "$format" != PNG ] || [ "$width" -lt 960 ] || [ "$height" -lt 640 ]; then
  fail "the screenshot is $format ${width}x$height"
fi
colours=$(identify -format '%k' "$work/hub.png")
[ "$colours" -gt 100 ] || fail "the screenshot has only $colours colours: the page did not render"

# Icons come only from the package's tree here, so the window's icon can only be the one
# the package installs, found under the id the desktop entry names. Of the system's data
# the window needs only hicolor's theme description and the MIME database, which image
# loading uses to tell SVG from PNG.
mkdir -p "$work/system/icons/hicolor"
ln -s /usr/share/icons/hicolor/index.theme "$work/system/icons/hicolor/index.theme"
ln -s /usr/share/mime "$work/system/mime"
XDG_DATA_DIRS=$root/usr/share:$work/system "$program" >"$work/hub.log" 2>&1 &
pids+=($!)
# xdotool walks every window on the server and gives up on an X error when one it is
# looking at goes away meanwhile, as GTK's short-lived start-up windows do; so ask again.
window=
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^FenraOffice Hub$' 2>/dev/null | head -n1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window appeared: $(cat "$work/hub.log")"
# One name for the desktop to match: the entry's file name, its StartupWMClass and both
# parts of the window's WM_CLASS are the application id.
entries=$(cd "$root/usr/share/applications" && ls -- *.desktop)
[ "$entries" = "$id.desktop" ] || fail "the package's desktop entries are '$entries', not $id.desktop"
startup_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")
[ "$startup_class" = "$id" ] || fail "the desktop entry says StartupWMClass=$startup_class, not $id"
wm_class=$(xprop -id "$window" WM_CLASS)
[ "$wm_class" = "WM_CLASS(STRING) = \"$id\", \"$id\"" ] ||
  fail "the window reports $wm_class; the desktop entry is $id.desktop"
# GTK hands the window manager the scalable icon drawn at 48 pixels and each bitmap size.
icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[ "$icons" = "Icon (128 x 128) Icon (48 x 48) " ] ||
  fail "the window's icons are '$icons', not the package's scalable and 128x128 ones"
echo "package $(basename "$deb") is complete, and its program runs with its class and icon"
