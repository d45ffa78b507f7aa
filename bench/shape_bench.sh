#!/usr/bin/env bash
# Memory and time by the pixels, not a side: the same 2^24 pixels of 256
# colours as a 4096 x 4096 square, a 16777216 x 1 row and a 1 x 16777216
# column, as an RGBA PNG and as an 8-bit BMP, converted plain (-8) and with
# every costly option (-2 --reduce --dither --preview --header). Each figure
# is the least time of 3 runs and its peak resident size (/usr/bin/time), and
# each shape's ratio to the square's.
#   shape_bench.sh CONVERTER WRITE_FIXTURE WORKDIR
set -euo pipefail
converter=$1
write_fixture=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
shapes=("4096 4096" "16777216 1" "1 16777216")
for kind in png bmp; do
  for shape in "${shapes[@]}"; do
    read -r w h <<<"$shape"
    "$write_fixture" "${w}x${h}.$kind" "$w" "$h" 256
  done
done
echo "| file | options | time | peak | time / square's | peak / square's |"
echo "|---|---|---|---|---|---|"
for kind in png bmp; do
  for options in "-8" "-2 --reduce --dither --preview p.png --header h.h"; do
    square_time=""
    square_peak=""
    for shape in "${shapes[@]}"; do
      read -r w h <<<"$shape"
      best=""
      peak=0
      for _ in 1 2 3; do
        # shellcheck disable=SC2086 # the options are words
        /usr/bin/time -f "%e %M" -o run.time "$converter" "${w}x${h}.$kind" $options -o out.c --quiet --allow-wide \
          >/dev/null
        read -r t m <run.time
        if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
        peak=$m
      done
      if [ -z "$square_time" ]; then
        square_time=$best
        square_peak=$peak
      fi
      ratio_time=$(awk "BEGIN { printf \"%.2f\", ($best > 0 ? $best : 0.01) / ($square_time > 0 ? $square_time : 0.01) }")
      ratio_peak=$(awk "BEGIN { printf \"%.2f\", $peak / $square_peak }")
      echo "| ${w} x ${h} $kind | \`$options\` | $best s | $((peak / 1024)) MiB | $ratio_time | $ratio_peak |"
    done
  done
done
