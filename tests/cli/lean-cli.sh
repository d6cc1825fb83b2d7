#!/bin/sh
# kestrelview-cli as scripts start it: info and crc of files on disk run without loading
# any Qt library; archive entries and the other commands reach the full tool, with its
# output and exit status.
set -eu
cli="$1"
fixtures="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for command in info crc; do
  LD_DEBUG=files "$cli" "$command" "$fixtures/tape/basictest.tap" >/dev/null 2>"$tmp/libs"
  grep -q 'file=libz' "$tmp/libs" || { echo "LD_DEBUG shows no libraries"; exit 1; }
  if grep 'file=libQt6' "$tmp/libs"; then echo "$command loaded Qt"; exit 1; fi
done

gzip -c "$fixtures/tape/basictest.tap" >"$tmp/t.tap.gz"
out=$("$cli" crc "$tmp/t.tap.gz/t.tap")
[ "$out" = "82CE662D  215  $tmp/t.tap.gz/t.tap" ] || { echo "crc of an entry: $out"; exit 1; }
"$cli" info --json "$tmp/t.tap.gz/t.tap" | grep -q '"typeId": 1' || { echo "info of an entry"; exit 1; }

"$cli" ls "$tmp/t.tap.gz" | grep -q '^1 entry$' || { echo "ls"; exit 1; }
status=0
"$cli" ls "$fixtures/tape/basictest.tap" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || { echo "ls of a tape: status $status"; exit 1; }
"$cli" db create --db "$tmp/k.db" && [ -s "$tmp/k.db" ] || { echo "db create"; exit 1; }
echo "lean tool and full tool agree"
