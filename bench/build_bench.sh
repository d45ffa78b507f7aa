#!/usr/bin/env bash
# What a build costs beyond the converter: a firmware project that adds this
# source tree and converts the benchmark's 120 asset images in -4.
#   build_bench.sh SOURCE_DIR BENCH_RUNNER WORKDIR
# 1. Ninja at -j1: the conversion steps' time in Ninja's log against the same
#    commands each run through /bin/sh -c, as build tools run commands.
# 2. Unix Makefiles: a build with nothing to do, the median of 5.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
runner=$2
work=$3
rm -rf "$work"
mkdir -p "$work/project"
"$runner" --write-assets "$work/project/art"
printf 'int assets_linked;\n' >"$work/project/assets.c"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(assets C)
add_subdirectory($source_dir bmp2vantoro)
file(GLOB images \${CMAKE_CURRENT_SOURCE_DIR}/art/*.bmp)
add_library(assets STATIC assets.c)
bmp2vantoro_add_images(assets MODE -4 IMAGES \${images} ALLOW_WIDE)
CMAKE

now_ms() { date +%s%3N; }

# 1. Ninja at -j1.
ninja_dir="$work/ninja"
cmake -S "$work/project" -B "$ninja_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ninja_dir" --target bmp2vantoro >/dev/null
rm -f "$ninja_dir/.ninja_log"
cmake --build "$ninja_dir" -- -j1 >/dev/null
# The log's lines: start, end (ms), mtime, output, hash; the conversions are
# the steps whose output is a generated .c file, each logged under its
# relative and its absolute name.
steps_ms=$(awk -F'\t' '$4 ~ /asset[0-9]+\.c$/ && !seen[$1 FS $2 FS $5]++ { sum += $2 - $1; n++ }
  END { printf "%d %d", sum, n }' "$ninja_dir/.ninja_log")
read -r steps_total steps_count <<<"$steps_ms"
mapfile -t commands < <(ninja -C "$ninja_dir" -t commands assets | grep -- '--quiet --output')
sh_start=$(now_ms)
for c in "${commands[@]}"; do /bin/sh -c "$c" >/dev/null; done
sh_total=$(($(now_ms) - sh_start))
echo "Ninja -j1, ${steps_count} conversion steps: ${steps_total} ms in Ninja's log; the same ${#commands[@]} commands through /bin/sh -c: ${sh_total} ms; ratio $(awk -v a="$steps_total" -v b="$sh_total" 'BEGIN { printf "%.2f", a / b }')"

# 2. Unix Makefiles with nothing to do.
make_dir="$work/make"
cmake -S "$work/project" -B "$make_dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$make_dir" -j 4 >/dev/null
times=()
for _ in 1 2 3 4 5; do
  start=$(now_ms)
  cmake --build "$make_dir" >/dev/null
  times+=($(($(now_ms) - start)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "Unix Makefiles with nothing to do: ${median} ms (median of 5: ${times[*]} ms)"
