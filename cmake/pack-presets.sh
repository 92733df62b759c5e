#!/bin/sh
# Packs the stock MilkDrop presets into the archive the program unpacks on its first start: every preset under its
# collection's folder, the pictures the presets draw under "textures", and the collection's copyright beside it.
#   pack-presets.sh SOURCE_FOLDER COPYRIGHT_FILE OUT_ARCHIVE
set -eu
source_folder=$1
copyright=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/textures"
cd "$source_folder"
find -L . -type f | while IFS= read -r file; do
  case $(printf '%s' "$file" | tr 'A-Z' 'a-z') in
    *.milk) mkdir -p "$work/tree/$(dirname "$file")"; cp "$file" "$work/tree/$file" ;;
    *.jpg | *.png | *.tga | *.bmp | *.dds) cp "$file" "$work/tree/textures/$(basename "$file")" ;;
  esac
done
mkdir -p "$(dirname "$out")"
cp "$copyright" "$(dirname "$out")/presets-copyright.txt"
# A fixed order, owner and time, so that the same presets always give the same archive (and digest).
(cd "$work/tree" && find . -type f | LC_ALL=C sort | sed 's|^\./||' > "$work/list" &&
  tar --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - -T "$work/list") | xz -6 -T1 > "$out.part"
mv "$out.part" "$out"
