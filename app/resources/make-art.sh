#!/bin/sh
# Renders Quorix's icon and dialog logo PNGs from their SVG sources.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert; the output is byte-identical on every run.
set -eu

cd "$(dirname "$0")"

for tool in rsvg-convert convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "make-art.sh: $tool not found (apt-get install -y librsvg2-bin imagemagick)" >&2; exit 1; }
done

for size in 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" quorix-icon.svg -o "icon-$size.png"
done

# The dialogs want a plain 24-bit picture: flatten onto the panel colour and drop the alpha channel and
# ImageMagick's date chunks, which would otherwise change the file on every run.
rsvg-convert -w 55 -h 40 logo.svg |
    convert png:- -background '#f0f0f0' -alpha remove -alpha off -strip PNG24:logo.png
