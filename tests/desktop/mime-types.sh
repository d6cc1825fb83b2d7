#!/usr/bin/env bash
# What a desktop makes of Spectrum files once our types are in its MIME database.
# A database of the desktop's own types and ours is built in a temporary folder, and
# one of the two common readers of such a database names the type of sample files,
# some of them copied under other names:
#   qt   the program given (kv_mime_type_of: Qt's QMimeDatabase, as KDE's file managers)
#   gio  the program given (gio: GLib's reader, as GNOME's file managers)
# Usage: mime-types.sh qt|gio PROGRAM OUR_XML DESKTOP_XML FIXTURES_DIR
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 qt|gio PROGRAM OUR_XML DESKTOP_XML FIXTURES_DIR" >&2
  exit 2
fi
reader=$1 program=$2 our_xml=$3 desktop_xml=$4 fixtures=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/home" "$work/files"
cp "$desktop_xml" "$our_xml" "$work/share/mime/packages/"

# Only this database, and no user's own types beside it.
export XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/share" GIO_USE_VFS=local
# A database thrown away at the end needs no flushing to disk.
export PKGSYSTEM_ENABLE_FSYNC=0

# The database tool succeeds even when it drops a type or a rule it cannot use, and
# says so: anything it says fails the test.
said=$(update-mime-database "$work/share/mime" 2>&1)
if [ -n "$said" ]; then
  printf 'update-mime-database:\n%s\n' "$said"
  exit 1
fi

type_of() {
  case $reader in
    qt) "$program" "$1" ;;
    gio) "$program" info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p' ;;
    *) echo "unknown reader $reader" >&2; exit 2 ;;
  esac
}

checked=0 failed=0
# expect FILE TYPE [TYPE_GIO]: the type the reader gives FILE; GLib's answer is the
# third argument where it differs from Qt's.
expect() {
  local file=$1 want=$2
  if [ "$reader" = gio ] && [ $# -ge 3 ]; then want=$3; fi
  local got
  got=$(type_of "$file")
  checked=$((checked + 1))
  if [ "$got" != "$want" ]; then
    echo "${file#"$work"/}: $got, expected $want"
    failed=$((failed + 1))
  fi
}
# as NAME SAMPLE: a copy of the sample file under another name, in a folder of its own.
as() {
  local folder
  folder=$(mktemp -d "$work/files/XXXXXX")
  cp "$fixtures/$2" "$folder/$1"
  echo "$folder/$1"
}

# Sample files under their own names, upper-case extensions among them.
expect "$fixtures/tape/standard-tap.tap" application/x-spectrum-tap
expect "$fixtures/tape/complete-tzx.tzx" application/x-spectrum-tzx
expect "$fixtures/tape/zero-tail.pzx" application/x-spectrum-pzx
expect "$fixtures/tape/empty.csw" audio/x-spectrum-csw
expect "$fixtures/tape/writeprotected.mdr" application/x-spectrum-mdr
expect "$fixtures/tape/action.bas" application/x-kestrelview-basin-basic
expect "$fixtures/snapshot/p48k.z80" application/x-spectrum-z80
expect "$fixtures/snapshot/p48k.sna" application/x-spectrum-sna
expect "$fixtures/snapshot/p48k.sp" application/x-kestrelview-sp-snapshot
expect "$fixtures/snapshot/empty.szx" application/x-spectrum-szx
expect "$fixtures/snapshot/TESTING.POK" application/x-kestrelview-pokes
expect "$fixtures/disk/Demo.dsk" application/x-spectrum-dsk
expect "$fixtures/disk/ENJOY.TRD" application/x-spectrum-trd
expect "$fixtures/disk/eyeache2.scl" application/x-spectrum-scl
expect "$fixtures/disk/diskimagetest.mgt" application/x-kestrelview-mgt-disk
expect "$fixtures/disk/machined.\$b" application/x-kestrelview-hobeta
expect "$fixtures/picture/u3.SCR" application/x-kestrelview-screen
expect "$fixtures/picture/4x6.fzx" application/x-kestrelview-fzx-font
# Pictures of the desktop's own formats stay the desktop's.
expect "$fixtures/picture/screentest.gif" image/gif
# .img is first of all the desktop's raw disk image; the +D image gives way.
expect "$fixtures/disk/diskimagetest.img" application/x-raw-disk-image

# Names that tell nothing: the signature decides.
expect "$(as TAPE tape/complete-tzx.tzx)" application/x-spectrum-tzx
expect "$(as TAPE tape/zero-tail.pzx)" application/x-spectrum-pzx
expect "$(as RECORDING.dat tape/empty.csw)" audio/x-spectrum-csw
expect "$(as SNAPSHOT snapshot/empty.szx)" application/x-spectrum-szx
expect "$(as SNAPSHOT snapshot/p48k.sp)" application/x-kestrelview-sp-snapshot
expect "$(as DISK disk/Demo.dsk)" application/x-spectrum-dsk
expect "$(as DISK "disk/Paw_A17_+3.dsk")" application/x-spectrum-dsk
expect "$(as DISK disk/eyeache2.scl)" application/x-spectrum-scl
# A file of a +3 disk, taken out with its header.
printf 'PLUS3DOS\032\001\000' >"$work/files/LOADER"
head -c 119 /dev/zero >>"$work/files/LOADER"
expect "$work/files/LOADER" application/x-kestrelview-plus3dos

# A name that belongs to one type alone decides without the content being read, as
# the Shared MIME-info Database has its readers do: a TZX named .tap is a TAP file
# to the desktop, however strong its signature (Kestrelview itself looks at the
# content when the reader of the name's type refuses a file).
expect "$(as game.tap tape/complete-tzx.tzx)" application/x-spectrum-tap
# A name that several types share: the content decides between them for GLib; Qt
# keeps to the type whose pattern weighs most unless the signature is of one of them.
expect "$(as game.img disk/Demo.dsk)" application/x-raw-disk-image application/x-spectrum-dsk

if [ "$failed" -ne 0 ]; then
  echo "$failed of $checked files of another type than expected ($reader)"
  exit 1
fi
echo "all $checked files of the expected type ($reader)"
