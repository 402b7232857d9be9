#!/bin/sh
# `cmake --install` of the build into a throwaway prefix (with a blank in its path): the launcher,
# its desktop entry (valid for desktop-file-validate, naming the installed program, the icon and
# the windows' class) and the icon in every size of the icon theme, as RGBA PNG images.
set -eu
build=$1
id=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/Tolvara Forge"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install"; }
[ -x "$prefix/bin/tolvara-forge-launcher" ] || fail "no executable bin/tolvara-forge-launcher"

entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no desktop entry $id.desktop"
report=$(desktop-file-validate "$entry") || { echo "$report" >&2; fail "desktop-file-validate"; }
[ -z "$report" ] || { echo "$report" >&2; fail "desktop-file-validate has remarks"; }
for line in "Type=Application" "Name=Tolvara Forge" "Exec=\"$prefix/bin/tolvara-forge-launcher\"" "Icon=$id" \
  "Categories=Game;" "StartupWMClass=$id"; do
  grep -Fqx "$line" "$entry" || { cat "$entry" >&2; fail "the entry lacks the line $line"; }
done

# A PNG's signature, its IHDR chunk, then width and height (big-endian) and the colour type (6: RGBA).
png_header() {
  od -An -tu1 -N26 "$1" | tr -s ' \n' '  '
}
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$icon" ] || fail "no icon ${size}x${size}"
  # shellcheck disable=SC2046
  set -- $(png_header "$icon")
  [ "$1 $2 $3 $4 ${13} ${14} ${15} ${16}" = "137 80 78 71 73 72 68 82" ] || fail "${size}x${size} is no PNG image"
  width=$(( (${17} << 24) | (${18} << 16) | (${19} << 8) | ${20} ))
  height=$(( (${21} << 24) | (${22} << 16) | (${23} << 8) | ${24} ))
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] || fail "${size}x${size} is ${width}x${height}"
  [ "${26}" -eq 6 ] || fail "${size}x${size} has no alpha channel"
done
echo "installed and valid: $entry"
