#!/usr/bin/env bash
# Makes the intro's 264 frames (30 per second, WebP) and its sound (AAC) from the program's own font:
#   make-intro.sh FONT OUTPUT_FOLDER
set -euo pipefail
font=$1
out=$2
mkdir -p "$out/frames"
# A violet field that opens from the dark while the name and the maker's name fade in. The frames are made at
# 2880 x 1620, so that a window of 1440 x 900 at scale 2 still shows them nearly pixel for pixel; the player decodes
# them at the size the window shows them. The field is smooth and the letters flat, so each frame stays near 30 KB.
ffmpeg -loglevel error -y -f lavfi -i "color=c=0x241260:s=2880x1620:r=30:d=8.8,format=rgb24,\
vignette=angle='PI/2-1.1*min(t/5\,1)':eval=frame,\
drawtext=fontfile=$font:text=Kestrune:fontcolor=0xEFEDF3:fontsize=288:x=(w-tw)/2:y=(h-th)/2-36:\
alpha='min(1\,max(0\,(t-1.2)/1.8))',\
drawtext=fontfile=$font:text=TOLVAREN:fontcolor=0xA68BFF:fontsize=60:x=(w-tw)/2:y=h/2+180:\
alpha='min(1\,max(0\,(t-3)/1.5))'" -frames:v 264 -c:v libwebp -quality 70 -compression_level 1 \
  "$out/frames/f%03d.webp"
# A soft A-major chord that swells and fades over nine seconds.
ffmpeg -loglevel error -y -f lavfi -i "aevalsrc='(0.18*sin(2*PI*220*t)+0.12*sin(2*PI*277.2*t)+\
0.1*sin(2*PI*329.6*t))*min(1\,t/1.5)*max(0\,min(1\,(9-t)/2))':s=44100:d=9" -c:a aac -b:a 96k \
  "$out/tolvaren-reveal.m4a"
