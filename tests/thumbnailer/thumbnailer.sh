#!/bin/sh
# kestrelview-thumbnailer as file managers run it: a PNG of the first picture, largest
# side SIZE, for files that show one; no file and status 1 for the others, whatever
# their state; file:// URIs with escapes; status 2 for usage errors.
set -u
thumbnailer="$1"
fixtures="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Width and height from the PNG header, "WxH".
dimensions() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

expect_picture() {  # size input expected-dimensions
  rm -f "$tmp/out.png"
  "$thumbnailer" -s "$1" "$2" "$tmp/out.png"
  status=$?
  [ "$status" = 0 ] || { fail "$2 at $1: status $status"; return; }
  [ "$(head -c 8 "$tmp/out.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$2: not a PNG"
  [ "$(dimensions "$tmp/out.png")" = "$3" ] || fail "$2 at $1: $(dimensions "$tmp/out.png"), expected $3"
}

expect_none() {  # input
  rm -f "$tmp/out.png"
  "$thumbnailer" -s 128 "$1" "$tmp/out.png" 2>/dev/null
  status=$?
  [ "$status" = 1 ] || fail "$1: status $status, expected 1"
  [ ! -e "$tmp/out.png" ] && [ ! -e "$tmp/out.png.part" ] || fail "$1: output written"
}

expect_picture 128 "$fixtures/tape/screentest.tap" 128x96
expect_picture 256 "$fixtures/picture/u3.SCR" 256x192
expect_picture 512 "$fixtures/snapshot/p48k.z80" 512x384
expect_picture 64 "$fixtures/snapshot/BBG128.z80" 64x48
expect_picture 128 "$fixtures/disk/diskimagetest.mgt" 128x96

cp "$fixtures/tape/screentest.tap" "$tmp/a b&c.tap"
expect_picture 128 "file://$tmp/a%20b%26c.tap" 128x96
expect_picture 128 "file://localhost$tmp/a%20b%26c.tap" 128x96

for f in tape/standard-tap.tap tape/loop.tzx picture/screentest.gif broken/truncated_48k.sna broken/all_ff.sna \
         broken/invalid.szx broken/truncated_v2.z80 does-not-exist.tap; do
  expect_none "$fixtures/$f"
done
expect_none "$tmp"

for args in "" "-s 128" "-s 0 a b" "-s x a b" "-s 128 http://host/a.tap $tmp/o.png" "-s 128 a b c"; do
  # shellcheck disable=SC2086
  "$thumbnailer" $args >/dev/null 2>&1
  status=$?
  [ "$status" = 2 ] || fail "usage '$args': status $status"
done

[ "$failed" = 0 ] && echo "thumbnailer: all cases as expected"
exit "$failed"
