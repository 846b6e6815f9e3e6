#!/bin/sh
# Makes a FAT volume image holding a page set, for the SD card of the web
# server images (the simulator's card, or dd onto a real micro SD card).
#
#   page_volume.sh OUT.img ROOT PATH...
#
# Each PATH is a web path ("/images/logo.png") of a file below ROOT; it is
# copied to the same path in the volume, folders made as needed, with its
# long file name. The volume is a 16 MB FAT16 card image labelled VELKOR.
# Needs mkfs.fat (dosfstools) and mtools.
set -eu
PATH=$PATH:/usr/sbin:/sbin  # mkfs.fat lives there on Debian
out=$1
root=$2
shift 2

tmp="$out.tmp"
rm -f "$tmp"
mkfs.fat -C -F 16 -n VELKOR -i 56454C4B "$tmp" 16384 > /dev/null
export MTOOLS_SKIP_CHECK=1
for path in "$@"; do
  dir=$(dirname "$path")
  if [ "$dir" != "/" ] && ! mdir -i "$tmp" "::$dir" > /dev/null 2>&1; then
    mmd -i "$tmp" "::$dir"
  fi
  mcopy -i "$tmp" "$root$path" "::$path"
done
mv -f "$tmp" "$out"
