#!/usr/bin/env bash
# Reduction's quality, speed and memory, side by side with ImageMagick and
# pngquant on the same images in the same run.
#   reduce_bench.sh CONVERTER QUALITY_TOOL WORKDIR
# The images: photos from Debian's python3-skimage package (its data folder,
# fetched with `apt-get download` into the cache, not installed), one of
# them scaled to an 800 x 480 splash, ImageMagick's own rose (a 70 x 46
# photo), two illustrations, three gradients made by ImageMagick, and the
# cases a person notices: a sky gradient, flat colours behind anti-aliased
# text, a near-black field and a one-line caption.
# Quality: the PSNR of the image as the display shows it (each entry through
# RGB565) against the original and the mean error of its small contrasting
# features, and for dithered runs the PSNR after a Gaussian blur of 1 pixel;
# then, dithered, the PSNR after a blur of 0.5 pixel, the SSIM of luma and
# the flat-area speckle (bench_quality). Time: the median of 5 runs of the
# whole command, ImageMagick in one thread. Memory: peak resident size.
set -euo pipefail
converter=$1
quality=$2
work=$3
cache="${BMP2VANTORO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/bmp2vantoro}"
for tool in convert pngquant; do
  command -v "$tool" >/dev/null || { echo "reduce_bench: $tool is missing: .ci/install-deps bench" >&2; exit 1; }
done
export MAGICK_THREAD_LIMIT=1
rm -rf "$work"
mkdir -p "$work/images"
images="$work/images"

# The photos, once per machine.
photos="$cache/bench-photos"
if [ ! -f "$photos/coffee.png" ]; then
  fetch=$(mktemp -d)
  (cd "$fetch" && apt-get download -q python3-skimage >/dev/null 2>&1) ||
    { echo "reduce_bench: apt-get download python3-skimage failed" >&2; exit 1; }
  dpkg-deb -x "$fetch"/python3-skimage_*.deb "$fetch/x"
  mkdir -p "$photos"
  for name in astronaut chelsea coffee motorcycle_left; do
    cp "$fetch/x/usr/lib/python3/dist-packages/skimage/data/$name.png" "$photos/"
  done
  rm -rf "$fetch"
fi
for name in astronaut chelsea coffee motorcycle_left; do cp "$photos/$name.png" "$images/"; done
# PNG24: truecolour, whatever ImageMagick would pick.
convert "$photos/coffee.png" -resize '800x480!' "PNG24:$images/splash.png"
convert rose: "PNG24:$images/rose.png"
convert wizard: -resize 240x320 "PNG24:$images/wizard.png"
convert logo: -resize 320x240 "PNG24:$images/logo.png"
convert -size 320x240 gradient:'#1e3c72-#ff9a00' "PNG24:$images/linear.png"
convert -size 255x255 radial-gradient:'#ffffff-#203080' "PNG24:$images/radial.png"
convert -seed 1 -size 256x256 plasma:fractal "PNG24:$images/plasma.png"
convert -size 320x240 gradient:'#3a6fc4-#cfe3f7' "PNG24:$images/sky.png"
convert -size 320x120 xc:'#2050a0' -fill white -pointsize 22 -annotate +12+40 'Settings   Wi-Fi   12:45' \
  -fill '#f0f0f0' -draw 'rectangle 0,80 319,119' -fill black -pointsize 18 -annotate +12+106 'Battery 87 %' \
  "PNG24:$images/text.png"
convert -size 240x64 xc:'#020101' -fill '#291008' -draw 'rectangle 100,20 139,43' "PNG24:$images/dark.png"
convert -size 320x48 xc:'#808080' -fill '#ffd400' -pointsize 20 -annotate +10+30 'LOW BATTERY - CHARGE NOW' \
  "PNG24:$images/caption.png"
set_list="astronaut chelsea coffee motorcycle_left splash rose wizard logo linear radial plasma sky text dark caption"

mode_for() { case $1 in 4) echo -2 ;; 16) echo -4 ;; *) echo -8 ;; esac; }
psnr() { "$quality" "$1" "$2" | cut -d' ' -f"$3"; }
better() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b) ? "yes" : "**no**" }'; }

echo "| image | size | colours | ours | ImageMagick | pngquant --nofs | at least both | features: ours / ImageMagick / pngquant --nofs | at most pngquant's | ours dithered, blurred | ImageMagick FS, blurred | pngquant, blurred |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
short=0
feature_short=0
for name in $set_list; do
  in="$images/$name.png"
  size=$(identify -format '%w x %h' "$in")
  for n in 4 16 256; do
    out="$work/$name-$n"
    mode=$(mode_for "$n")
    "$converter" "$in" "$mode" --reduce --allow-wide -q -o "$out.c" --preview "$out-ours.png" >/dev/null
    "$converter" "$in" "$mode" --reduce --dither --allow-wide -q -o "$out.c" --preview "$out-oursd.png" >/dev/null
    convert "$in" +dither -colors "$n" "PNG8:$out-im.png"
    convert "$in" -dither FloydSteinberg -colors "$n" "PNG8:$out-imd.png"
    pngquant --nofs --force --output "$out-pq.png" "$n" -- "$in" || cp "$in" "$out-pq.png"
    pngquant --force --output "$out-pqd.png" "$n" -- "$in" || cp "$in" "$out-pqd.png"
    ours=$(psnr "$in" "$out-ours.png" 1)
    im=$(psnr "$in" "$out-im.png" 1)
    pq=$(psnr "$in" "$out-pq.png" 1)
    oursd=$(psnr "$in" "$out-oursd.png" 2)
    imd=$(psnr "$in" "$out-imd.png" 2)
    pqd=$(psnr "$in" "$out-pqd.png" 2)
    peer=$(awk -v a="$im" -v b="$pq" 'BEGIN { print (a > b) ? a : b }')
    plain_ok=$(better "$ours" "$peer")
    [ "$plain_ok" = yes ] || short=$((short + 1))
    ours_f=$(psnr "$in" "$out-ours.png" 6)
    im_f=$(psnr "$in" "$out-im.png" 6)
    pq_f=$(psnr "$in" "$out-pq.png" 6)
    feature_ok=$(better "$pq_f" "$ours_f")
    [ "$feature_ok" = yes ] || feature_short=$((feature_short + 1))
    echo "| $name | $size | $n | $ours | $im | $pq | $plain_ok | $ours_f / $im_f / $pq_f | $feature_ok | $oursd | $imd | $pqd |"
  done
done
echo
echo "Rows short of the plain goal: $short"
echo
echo "Rows short of the feature goal: $feature_short"

# Dithered, as a person looks: up close (PSNR after a 0.5-pixel blur), the
# structure of luma (SSIM) and the speckle of flat areas, each tool's.
# The goals: PSNR after the 0.5-pixel blur and SSIM at least pngquant's
# (ties within 0.005 dB and 0.0005), speckle at most pngquant's plus 0.5.
measure() { "$quality" "$1" "$2" | awk '{ print $3 " / " $4 " / " $5 }'; }
meets() {
  awk -v a="$("$quality" "$1" "$2")" -v b="$("$quality" "$1" "$3")" 'BEGIN {
    split(a, o, " "); split(b, p, " ")
    print (o[3] >= p[3] - 0.005 && o[4] >= p[4] - 0.0005 && o[5] <= p[5] + 0.5) ? "yes" : "**no**" }'
}
echo
echo "| image | colours | ours: PSNR 0.5 / SSIM / speckle % | pngquant | ImageMagick FS | goals |"
echo "|---|---|---|---|---|---|"
short=0
for name in $set_list; do
  in="$images/$name.png"
  for n in 4 16 256; do
    out="$work/$name-$n"
    ok=$(meets "$in" "$out-oursd.png" "$out-pqd.png")
    [ "$ok" = yes ] || short=$((short + 1))
    echo "| $name | $n | $(measure "$in" "$out-oursd.png") | $(measure "$in" "$out-pqd.png") | $(measure "$in" "$out-imd.png") | $ok |"
  done
done
echo
echo "Rows short of the dithered goals: $short"

# The median of 5 runs of a command, in milliseconds.
median_ms() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo
echo "| run | ours | ImageMagick, one thread | ours / ImageMagick | goal |"
echo "|---|---|---|---|---|"
a="$images/astronaut.png"
for n in 256 16; do
  mode=$(mode_for "$n")
  ours=$(median_ms "$converter" "$a" "$mode" --reduce --allow-wide -q -o "$work/t.c")
  im=$(median_ms convert "$a" +dither -colors "$n" "PNG8:$work/t.png")
  echo "| astronaut 512 x 512, $n colours | $ours ms | $im ms | $(awk -v a="$ours" -v b="$im" 'BEGIN { printf "%.2f", a / b }') | at most 0.5 |"
  ours=$(median_ms "$converter" "$a" "$mode" --reduce --dither --allow-wide -q -o "$work/t.c")
  im=$(median_ms convert "$a" -dither FloydSteinberg -colors "$n" "PNG8:$work/t.png")
  echo "| the same, dithered | $ours ms | $im ms | $(awk -v a="$ours" -v b="$im" 'BEGIN { printf "%.2f", a / b }') | at most 0.5 |"
done
for mode in -8 -4; do
  goal=$([ "$mode" = -8 ] && echo 100 || echo 50)
  for dither in "" --dither; do
    ours=$(median_ms "$converter" "$images/splash.png" "$mode" --reduce $dither --allow-wide -q -o "$work/t.c")
    echo "| splash 800 x 480, $mode ${dither:-plain} | $ours ms | | | at most $goal ms |"
  done
done

echo
echo "| run | pixels | peak | goal: 5 bytes a pixel + 16 MiB |"
echo "|---|---|---|---|"
convert -seed 2 -size 2048x2048 plasma:fractal "PNG24:$images/big.png"
for run in "splash.png -8 --reduce --dither" "big.png -8 --reduce --dither" "big.png -4 --reduce"; do
  read -r file rest <<<"$run"
  pixels=$(identify -format '%w %h' "$images/$file" | awk '{ print $1 * $2 }')
  kib=$(peak_kib "$converter" "$images/$file" $rest --allow-wide -q -o "$work/t.c")
  goal=$(((pixels * 5 + 16 * 1048576) / 1024))
  echo "| $file ${rest} | $pixels | $((kib / 1024)) MiB | $((goal / 1024)) MiB |"
done
