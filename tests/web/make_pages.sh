#!/bin/sh
# Makes the test page set in OUT/pages (the files of SRC/pages and two made
# here: an SSI page of exactly 14335 bytes and a 40000-byte binary file), then
# the same files as a FAT volume image (OUT/volume.img) and as a page image
# source (OUT/page_image.c).
#   make_pages.sh SRC OUT CMAKE
set -eu
src=$1
out=$2
cmake=$3

rm -rf "$out/pages" "$out/volume.img"
mkdir -p "$out/pages"
cp "$src"/pages/* "$out/pages/"
{ printf '<!--#echo var="RTOS_ID" -->'; head -c 20000 /dev/zero | tr '\0' 'x'; } | head -c 14335 > "$out/pages/big.shtml"
head -c 40000 /dev/urandom > "$out/pages/blob.bin"

mkfs.fat -C -n WEBTEST "$out/volume.img" 1024 > /dev/null
MTOOLS_SKIP_CHECK=1 mcopy -i "$out/volume.img" "$out"/pages/* ::/

files=""
for f in "$out"/pages/*; do
  files="$files;/$(basename "$f")"
done
"$cmake" -DROOT="$out/pages" -DFILES="${files#;}" -DOUT="$out/page_image.c" -P "$src/page_image.cmake"
