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
for file in "$desktop" "$metainfo" "$svg" "$png"; do
  [ -s "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

# desktop-file-validate exits 0 on warnings, so any output at all is a failure.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $report"
if grep -E '^[EW]: ' <<<"$report"; then fail "appstreamcli reports errors or warnings"; fi

entry() { sed -n "s/^$1=//p" "$desktop"; }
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

[ "$(identify -format '%m %wx%h' "$png")" = "PNG 128x128" ] || fail "the bitmap icon is not a 128x128 PNG"
# A render of the logo has its gradient; an empty or failed render has a colour or two.
colours=$(identify -format '%k' "$png")
[ "$colours" -gt 100 ] || fail "the bitmap icon has only $colours colours"
echo "installed tree under a temporary prefix is complete and valid"
