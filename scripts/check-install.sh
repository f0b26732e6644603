#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installed tree: every installed
# program, library and palette module finds its shared libraries, every companion program the
# launch table names and the build made is installed, the palette server's bundle is
# installed whole, every program a user starts has a desktop entry whose command starts an
# installed program and which has its icon, the IBus component starts the installed engine,
# and every user may read the installed data. The prefix is a temporary folder, never the one
# configured: the paths written into the entries and the component must follow it. Exits 77
# (skipped) while the shipped data is not built.
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -f "$build/share/zorivane2/grammar.gdic" ]; then
  echo "the shipped data is not built in $build: skipped"
  exit 77
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Shared libraries.
elves=0
while IFS= read -r -d '' file; do
  magic=  # the first four bytes, read without a process per file
  IFS= read -r -n 4 magic <"$file" 2>/dev/null || true
  [ "$magic" = $'\x7fELF' ] || continue
  elves=$((elves + 1))
  missing=$(ldd "$file" 2>&1 | awk '/not found/ {print $1}' | tr '\n' ' ')
  [ -z "$missing" ] || fail "${file#"$prefix"/} does not find: $missing"
done < <(find "$prefix" -type f -print0)
[ "$elves" -gt 0 ] || fail "no program installed"

# Companion programs named by the launch table.
names=$(sed -n 's:^[[:space:]]*<string>\([^<]*\)</string>.*:\1:p' "$source_dir/resources/launch/applications.plist")
for name in $names Zorivane2 QEL2Server; do
  case $name in /*) continue ;; esac
  [ -x "$build/bin/$name" ] || continue
  [ -x "$prefix/bin/$name" ] || fail "bin/$name is built but not installed"
done

# The palette server's bundle with its plug-ins.
bundle=share/zorivane2/Tilehost
if [ -d "$build/$bundle" ]; then
  if ! diff <(cd "$build/$bundle" && find . -type f | sort) <(cd "$prefix/$bundle" 2>/dev/null && find . -type f | sort); then
    fail "$bundle is not installed as built (< build, > installed)"
  fi
fi

# Desktop entries: each names an installed program (with its arguments) and an installed icon.
entries=0
for entry in "$prefix"/share/applications/*.desktop; do
  [ -f "$entry" ] || continue
  entries=$((entries + 1))
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  program=${exec_line%% *}
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ "$program" = "$prefix/bin/$(basename "$program")" ] && [ -x "$program" ] ||
    fail "${entry#"$prefix"/} starts $program, not an installed program"
  # A palette is shown by the palette server: the identifier names an installed plug-in.
  case $exec_line in
    *" --show "*)
      palette=${exec_line##* --show }
      grep -rqs --include=Info.plist ">$palette<" "$prefix/share/zorivane2/Tilehost" ||
        fail "${entry#"$prefix"/} shows $palette, which no installed palette is"
      ;;
  esac
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "${entry#"$prefix"/}: no icon $icon"
  grep -q '^Name\[ja\]=' "$entry" || fail "${entry#"$prefix"/} has no Japanese name"
done
# The programs a user starts: the tools, the maintenance programs, the palettes, handwriting.
for started in Settara Lexwright Lemmary Kanaform zv-bindora Zorivane2Setup zv-update zv-uninstaller "zv-handwriting --show" \
  "Tilehost --show jp.pellavorni.Zorivane2.Glyphwell" "Tilehost --show jp.pellavorni.Zorivane2.Zipwell"; do
  grep -qsE "^Exec=$prefix/bin/$started( %[A-Za-z])?\$" "$prefix"/share/applications/*.desktop ||
    fail "no desktop entry starts $started"
done
[ "$entries" -ge 11 ] || fail "$entries desktop entries installed, 11 programs are started by a user"

# The installed data: readable by every user.
bash "$source_dir/scripts/check-data-modes.sh" "$prefix/share/zorivane2" || fail "installed data not readable by every user"

# The IBus component starts the installed engine.
component=$prefix/share/ibus/component/zorivane2.xml
if [ -f "$component" ]; then
  engine=$(sed -n 's:.*<exec>\([^ <]*\).*:\1:p' "$component")
  [ "$engine" = "$prefix/bin/Zorivane2" ] && [ -x "$engine" ] ||
    fail "share/ibus/component/zorivane2.xml starts ${engine:-nothing}, not $prefix/bin/Zorivane2"
elif [ -x "$build/bin/Zorivane2" ]; then
  fail "no IBus component installed"
fi

[ "$failed" -eq 0 ] && echo "installed tree sound ($elves programs and libraries, $entries desktop entries, the IBus component)"
exit "$failed"
