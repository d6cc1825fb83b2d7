#!/bin/sh
# The Debian package as a user gets it: made by cpack from the build folder, unpacked
# into an empty root, and its programs run from there (the command-line tool finds its
# full half in the package's own folder, not in the build folder).
set -eu
build="$1"
fixtures="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/kestrelview_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6widgets6 libqt6sql6-sqlite qt6-qpa-plugins libarchive13 zlib1g; do
  case "$depends" in *"$package"*) ;; *) fail "Depends lacks $package: $depends" ;; esac
done
dpkg-deb -x "$deb" "$tmp/root"
usr="$tmp/root/usr"
for file in bin/kestrelview bin/kestrelview-cli bin/kestrelview-thumbnailer libexec/kestrelview/kestrelview-cli-full \
            share/applications/kestrelview.desktop share/mime/packages/kestrelview.xml \
            share/thumbnailers/kestrelview.thumbnailer share/icons/hicolor/scalable/apps/kestrelview.svg \
            share/icons/hicolor/48x48/apps/kestrelview.png share/doc/kestrelview/kestrelview.html; do
  [ -f "$usr/$file" ] || fail "$file missing"
done
for program in bin/kestrelview bin/kestrelview-cli bin/kestrelview-thumbnailer libexec/kestrelview/kestrelview-cli-full; do
  if ldd "$usr/$program" | grep -q "not found"; then fail "$program lacks libraries"; fi
done

"$usr/bin/kestrelview-cli" crc "$fixtures/tape/basictest.tap" | grep -q '^82CE662D  215 ' || fail "cli crc"
"$usr/bin/kestrelview-cli" list "$fixtures/tape/standard-tap.tap" 3 | grep -q '^  10 PRINT "Test"$' || fail "cli list"
gzip -c "$fixtures/tape/basictest.tap" >"$tmp/t.tap.gz"
"$usr/bin/kestrelview-cli" ls "$tmp/t.tap.gz" | grep -q '^1 entry$' || fail "cli ls through the full tool"
# The Access import reads in a child: the full tool, found in the package's own folder.
"$usr/bin/kestrelview-cli" db create --db "$tmp/k.db" >/dev/null || fail "db create"
echo "no database" >"$tmp/old.mdb"
status=0
"$usr/bin/kestrelview-cli" db import-mdb --db "$tmp/k.db" "$tmp/old.mdb" 2>"$tmp/mdb.err" || status=$?
[ "$status" = 1 ] && grep -q "not an Access database" "$tmp/mdb.err" || { cat "$tmp/mdb.err"; fail "import-mdb through its child"; }
"$usr/bin/kestrelview-thumbnailer" -s 128 "$fixtures/tape/screentest.tap" "$tmp/t.png" || fail "thumbnailer"
[ -s "$tmp/t.png" ] || fail "no thumbnail"
# A package a Debian user installs without a second thought: the packager's checker
# finds no error and no warning.
lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian"; }
dpkg-deb -f "$deb" Description | grep -q '^ ;' && fail "the description has continuation lines starting with ;"
for file in share/doc/kestrelview/copyright share/doc/kestrelview/changelog.gz \
            share/metainfo/org.kestrelview.Kestrelview.metainfo.xml; do
  [ -f "$usr/$file" ] || fail "$file missing"
done
grep -q '^License: GPL-3+$' "$usr/share/doc/kestrelview/copyright" || fail "copyright names no GPL-3+"
appstreamcli validate --no-net "$usr/share/metainfo/org.kestrelview.Kestrelview.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }
# Every program says its version, and has a manual page made from its own help.
version=$(dpkg-deb -f "$deb" Version)
for program in kestrelview kestrelview-cli kestrelview-thumbnailer; do
  [ "$("$usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
  page="$usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page for $program"
  MANWIDTH=80 man -l -P cat "$page" >"$tmp/$program.man" 2>"$tmp/man.err" || { cat "$tmp/man.err"; fail "man -l $program"; }
  grep -q "^NAME" "$tmp/$program.man" || fail "the manual page of $program has no NAME"
done
for text in "ARCHIVE/ENTRY" "Exit status: 0 on success, 1 on failure, 2 on usage errors" "rename" "export"; do
  grep -q -- "$text" "$tmp/kestrelview-cli.man" || fail "the manual page of kestrelview-cli lacks \"$text\""
done
grep -q -- "--write-protection" "$tmp/kestrelview.man" || fail "the manual page of kestrelview lacks its options"
echo "package: $(basename "$deb") unpacks and runs"
