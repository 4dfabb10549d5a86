#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop reads from it: the
# program, the desktop entry and the AppStream metadata (each passing its validator), and
# the icons, all named after the application id and pointing at one another.
set -euo pipefail
: "${FENRA_CMAKE:?}" "${FENRA_BUILD_DIR:?}" "${FENRA_VERSION:?}" "${FENRA_APP_ID:?}" "${FENRA_WEBSITE_HOST:?}"
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$FENRA_CMAKE" --install "$FENRA_BUILD_DIR" --prefix "$prefix" >/dev/null

id=$FENRA_APP_ID
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
svg=$prefix/share/icons/hicolor/scalable/apps/$id.svg
png=$prefix/share/icons/hicolor/128x128/apps/$id.png
service=$prefix/share/dbus-1/services/$id.service
for file in "$desktop" "$metainfo" "$svg" "$png" "$service"; do
  [ -s "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

# desktop-file-validate exits 0 on warnings, so any output at all is a failure.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $report"
if grep -E '^[EW]: ' <<<"$report"; then fail "appstreamcli reports errors or warnings"; fi

# A key of the main group; the actions' groups have keys of the same names.
entry() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$desktop"; }
tag() { sed -n "s:.*<$1\\( [^>]*\\)\\?>\\([^<]*\\)</$1>.*:\\2:p" "$metainfo"; }
[ "$(entry Icon)" = "$id" ] || fail "Icon=$(entry Icon), expected $id"
[ "$(entry StartupWMClass)" = "$id" ] || fail "StartupWMClass=$(entry StartupWMClass), expected $id"
[ "$(tag id)" = "$id" ] || fail "metainfo id '$(tag id)', expected $id"
[ "$(tag launchable)" = "$id.desktop" ] || fail "launchable '$(tag launchable)', expected $id.desktop"
grep -q "<release version=\"$FENRA_VERSION\"" "$metainfo" || fail "no release $FENRA_VERSION"
while read -r url; do
  [[ $url == "https://$FENRA_WEBSITE_HOST/"* ]] || fail "screenshot off the website: $url"
done < <(tag image)
[ -n "$(tag image)" ] || fail "no screenshots"

# The entry's command is the installed program, and it is the version the metadata names.
program=$prefix/bin/$(entry Exec)
[ -x "$program" ] || fail "Exec=$(entry Exec) is not an installed program"
[ "$(entry TryExec)" = "$(entry Exec)" ] || fail "TryExec and Exec differ"
[ "$("$program" --version)" = "FenraOffice Hub $FENRA_VERSION" ] || fail "installed program's version"

# The entry is D-Bus activatable, with its two actions: the bus starts the installed program
# by the name the entry is called after; a launcher that does not use the bus runs each
# action's Exec line.
[ "$(entry DBusActivatable)" = true ] || fail "DBusActivatable=$(entry DBusActivatable), expected true"
[ "$(entry Actions)" = "open-document;recent-documents;" ] || fail "Actions=$(entry Actions)"
action() { sed -n "/^\[Desktop Action $1\]/,/^\[/s/^$2=//p" "$desktop"; }
while IFS='|' read -r name title; do
  [ "$(action "$name" Name)" = "$title" ] || fail "action $name is called '$(action "$name" Name)'"
  [ "$(action "$name" Exec)" = "$(entry Exec) --action=$name" ] || fail "action $name runs '$(action "$name" Exec)'"
done <<'ACTIONS'
open-document|Open a Document…
recent-documents|Recent Documents
ACTIONS
# The service file: one [D-BUS Service] group with the bus name and the installed program,
# started as a service.
expected_service="[D-BUS Service]
Name=$id
Exec=$prefix/bin/$(entry Exec) --gapplication-service"
[ "$(cat "$service")" = "$expected_service" ] || fail "the service file reads: $(cat "$service")"

[ "$(identify -format '%m %wx%h' "$png")" = "PNG 128x128" ] || fail "the bitmap icon is not a 128x128 PNG"
# A render of the logo has its gradient; an empty or failed render has a colour or two.
colours=$(identify -format '%k' "$png")
[ "$colours" -gt 100 ] || fail "the bitmap icon has only $colours colours"
echo "installed tree under a temporary prefix is complete and valid"
