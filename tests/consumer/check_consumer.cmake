# Builds the consumer project as a user would and checks what it makes.
#   cmake -DKIND=<kind> -DSOURCE_DIR=<converter source> -DBUILD_DIR=<converter build>
#         -DWORK=<scratch folder> -DGENERATOR=<generator> -DWRITE_FIXTURE=<tests' image writer>
#         -P check_consumer.cmake
# KIND: native-install, native-subdir, arm-install, arm-prefix, arm-subdir, arm-multi-config, arm-vendored, clang,
# same-stem, names, quiet, wide, strict-flags, palette, reduce, set.
cmake_minimum_required(VERSION 3.25)
set(consumer ${SOURCE_DIR}/tests/consumer)
set(real ${SOURCE_DIR}/tests/real)
set(src ${WORK}/src)
set(build ${WORK}/build)
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# A configure with these extra arguments must fail with both `first` and
# `second` in its text (line breaks and runs of spaces folded), or `why`.
function(configure_fails why first second)
  execute_process(COMMAND ${configure} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "\n" " " flat "${out}")
  string(REGEX REPLACE " +" " " flat "${flat}")
  if(rc EQUAL 0 OR NOT flat MATCHES "${first}" OR NOT flat MATCHES "${second}")
    message(FATAL_ERROR "${why}:\n${out}")
  endif()
endfunction()

# "<name> <width> <height> <first colour as RGB565> <first 8 pixels>" from the
# indices and palette Pillow decoded from the file.
function(expected_line name bits result)
  file(READ ${real}/${name}.expected text)
  string(REGEX REPLACE "[ \n]+" ";" numbers "${text}")
  list(GET numbers 0 width)
  list(GET numbers 1 height)
  list(GET numbers 2 colours)
  list(GET numbers 3 r)
  list(GET numbers 4 g)
  list(GET numbers 5 b)
  math(EXPR rgb565 "((${r} >> 3) << 11) | ((${g} >> 2) << 5) | (${b} >> 3)")
  set(line "${name} ${width} ${height} ${rgb565}")
  math(EXPR first "3 + 3 * ${colours}")
  foreach(i RANGE 0 7)
    math(EXPR at "${first} + ${i}")
    list(GET numbers ${at} p)
    math(EXPR p "${p} & ((1 << ${bits}) - 1)")
    string(APPEND line " ${p}")
  endforeach()
  set(${result}_first8 "${line}" PARENT_SCOPE)
  # Every pixel, each weighted by its place.
  set(sum 0)
  math(EXPR last "${width} * ${height} - 1")
  foreach(i RANGE 0 ${last})
    math(EXPR at "${first} + ${i}")
    list(GET numbers ${at} p)
    math(EXPR sum "${sum} + (${i} + 1) * (${p} & ((1 << ${bits}) - 1))")
  endforeach()
  set(${result} "${line} sum ${sum}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${src}/images ${src}/art)
file(COPY ${consumer}/CMakeLists.txt ${consumer}/show_images.c ${consumer}/show.h ${consumer}/firmware.c
     ${consumer}/ui.c ${consumer}/app.c ${consumer}/show_set.c DESTINATION ${src})
file(COPY ${real}/magick_bmp3.bmp ${real}/pillow_p8.bmp ${real}/pillow_quantize16.png DESTINATION ${src}/images)
file(COPY ${real}/netpbm_win.bmp ${real}/pillow_p8.bmp DESTINATION ${src}/art)

if(KIND STREQUAL "arm-vendored")
  # A copy of the converter's tree in the firmware's own, cross-compiled on a
  # machine whose cache is empty: the first configure fetches the decoders'
  # sources into the cache and hands it to the host build, and a build with
  # nothing to do prints nothing of the host program.
  set(vendored ${src}/third_party/bmp2vantoro)
  file(COPY ${SOURCE_DIR}/ DESTINATION ${vendored} PATTERN .git EXCLUDE REGEX "^${SOURCE_DIR}/build$" EXCLUDE)
  set(cache ${WORK}/cache)
  set(env ${CMAKE_COMMAND} -E env BMP2VANTORO_CACHE=${cache})
  run(${env} ${CMAKE_COMMAND} -S ${src} -B ${build} -G ${GENERATOR} -DCONVERTER_SOURCE:STRING=third_party/bmp2vantoro
      -DCMAKE_TOOLCHAIN_FILE=${consumer}/arm-none-eabi.cmake)
  if(NOT run_output MATCHES "Image decoders: fetching Debian's source packages into ${cache}")
    message(FATAL_ERROR "the configure did not fetch the decoders' sources into the empty cache:\n${run_output}")
  endif()
  file(GLOB cached RELATIVE ${cache} ${cache}/*)
  list(SORT cached)
  file(STRINGS ${SOURCE_DIR}/cmake/bmp2vantoroDecoderSources.txt table REGEX "^[a-z]")
  set(wanted "")
  foreach(line IN LISTS table)
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 2 file)
    list(APPEND wanted ${file})
  endforeach()
  list(SORT wanted)
  if(NOT cached STREQUAL wanted)
    message(FATAL_ERROR "the cache holds '${cached}', not the decoders' sources alone")
  endif()
  run(${env} ${CMAKE_COMMAND} --build ${build})
  set(host ${build}/bmp2vantoro/host/bin/bmp2vantoro)
  if(NOT EXISTS ${host} OR NOT EXISTS ${build}/libfirmware.a)
    message(FATAL_ERROR "the cross build did not make the host program and the firmware:\n${run_output}")
  endif()
  file(TIMESTAMP ${host} built "%s")
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
  run(${env} ${CMAKE_COMMAND} --build ${build})
  file(TIMESTAMP ${host} again "%s")
  # What is left once make's line for each target, or ninja's, is taken out.
  string(REGEX REPLACE "\\[ *[0-9]+%\\] Built target [a-z0-9_]+\n|ninja: no work to do\\.\n" "" left
         "${run_output}")
  if(NOT left STREQUAL "")
    message(FATAL_ERROR "a build with nothing to do printed the host program's steps:\n${run_output}")
  endif()
  if(NOT built STREQUAL again)
    message(FATAL_ERROR "a build with nothing to do rebuilt the host program")
  endif()
  # An edit of the converter's sources builds it again.
  file(TOUCH ${vendored}/src/names.h)
  run(${env} ${CMAKE_COMMAND} --build ${build})
  file(TIMESTAMP ${host} edited "%s")
  if(edited STREQUAL again)
    message(FATAL_ERROR "an edited source did not rebuild the host program:\n${run_output}")
  endif()
  return()
endif()

if(KIND STREQUAL "arm-multi-config")
  set(GENERATOR "Ninja Multi-Config")
endif()
set(configure ${CMAKE_COMMAND} -S ${src} -B ${build} -G ${GENERATOR})
if(SPNG_SOURCE)
  # The PNG decoder's source the converter's build has fetched, for a build
  # that adds the converter's tree, rather than fetching it again.
  list(APPEND configure -DFETCHCONTENT_SOURCE_DIR_SPNG=${SPNG_SOURCE})
endif()
if(KIND MATCHES "-subdir$|multi-config|^clang$|^names$|^quiet$|^wide$|^strict-flags$|^set$")
  list(APPEND configure -DCONVERTER_SOURCE=${SOURCE_DIR})
else()
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  if(KIND STREQUAL "arm-install")
    # The toolchain file searches packages in the sysroot only: the host's
    # package is named by its folder,
    list(APPEND configure -Dbmp2vantoro_DIR=${prefix}/share/cmake/bmp2vantoro)
  elseif(KIND STREQUAL "arm-prefix")
    # or searched for with NO_CMAKE_FIND_ROOT_PATH.
    list(APPEND configure -DCMAKE_PREFIX_PATH=${prefix} -DFIND_OUTSIDE_SYSROOT=ON)
  else()
    list(APPEND configure -DCMAKE_PREFIX_PATH=${prefix})
  endif()
endif()
if(KIND MATCHES "^arm-")
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${consumer}/arm-none-eabi.cmake)
endif()
if(KIND STREQUAL "strict-flags")
  # A parent whose flags ask much of every compilation: the converter's own
  # sources meet them, and the decoder is compiled with its own options.
  set(strict "-Wall -Wextra -pedantic -Werror -Wconversion -Wshadow")
  list(APPEND configure "-DCMAKE_C_FLAGS=${strict}" "-DCMAKE_CXX_FLAGS=${strict}")
endif()
if(KIND STREQUAL "clang")
  # Clang's -pedantic names a file that ends without a line end, as the
  # generated one does; the function's options keep it quiet there alone.
  list(APPEND configure -DCMAKE_C_COMPILER=clang)
endif()

if(KIND STREQUAL "names")
  # Two images called icon.bmp, for a library and a program that links it.
  file(MAKE_DIRECTORY ${src}/ui ${src}/a)
  file(COPY_FILE ${real}/netpbm_win.bmp ${src}/ui/icon.bmp)
  file(COPY_FILE ${real}/magick_bmp3.bmp ${src}/a/icon.bmp)
  configure_fails("two images defining the same arrays did not fail naming both, with the fix"
                  "${src}/a/icon.bmp \\(for app\\) and ${src}/ui/icon.bmp \\(for ui\\)" "PREFIX" -DTWO_TARGETS=ON)
  file(REMOVE_RECURSE ${build})
  # With a PREFIX each program holds its own image, at its own size, and an
  # image shared by two programs in one folder builds.
  run(${configure} -DTWO_TARGETS=ON -DUI_PREFIX=ui_)
  run(${CMAKE_COMMAND} --build ${build})
  expected_line(magick_bmp3 8 app_icon)
  expected_line(netpbm_win 8 ui_icon)
  foreach(program app app_again)
    run(${build}/${program})
    if(NOT run_output STREQUAL "${app_icon}\n${ui_icon}\n")
      message(FATAL_ERROR "${program} printed:\n${run_output}expected:\n${app_icon}\n${ui_icon}")
    endif()
  endforeach()
  return()
endif()

if(KIND STREQUAL "wide")
  # A 320 x 240 image under -Werror: its dimension bytes overflow, which
  # ALLOW_WIDE lets the build accept.
  run(${WRITE_FIXTURE} ${src}/art/wide.bmp 320 240)
  run(${configure} -DWIDE_IMAGE=ON)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "overflow" OR NOT out MATCHES "The image is 320 x 240 pixels")
    message(FATAL_ERROR "a full-screen image built under -Werror without ALLOW_WIDE:\n${out}")
  endif()
  # Meant to be that large: no size warning either.
  run(${configure} -DWIDE_IMAGE=ON -DWIDE_ALLOWED=ON)
  run(${CMAKE_COMMAND} --build ${build})
  if(run_output MATCHES "WARNING|at most 255")
    message(FATAL_ERROR "ALLOW_WIDE still warned of the sides:\n${run_output}")
  endif()
  # A sheet cut into frames (FRAMES): an array of frames under -Werror.
  run(${WRITE_FIXTURE} ${src}/art/sheet.bmp 16 8)
  run(${configure} -DWIDE_IMAGE=OFF -DFRAMES_IMAGE=ON)
  run(${CMAKE_COMMAND} --build ${build})
  file(READ ${build}/framed/sheet.h header)
  if(NOT header MATCHES "#define SHEET_WIDTH 4\n#define SHEET_HEIGHT 4\n#define SHEET_FRAMES 8\n" OR
     NOT header MATCHES "extern const uint8_t sheet\\[8\\]\\[10\\];")
    message(FATAL_ERROR "FRAMES made no array of frames:\n${header}")
  endif()
  return()
endif()

if(KIND STREQUAL "set")
  # A sprite set and a font sheet build under -Werror, each one source with
  # one palette; changing an image converts its set alone; array names that
  # a set defines already, in the build or in the set, are configure errors.
  run(${WRITE_FIXTURE} ${src}/art/walk-1.png 8 6)
  run(${WRITE_FIXTURE} ${src}/art/walk-2.png 5 7)
  run(${WRITE_FIXTURE} ${src}/art/font.bmp 16 8)
  configure_fails("a single image defining a set's array was taken" "would both define the array sprites_walk_1"
                  "the set sprites" -DSET_IMAGES=ON -DSET_CLASH=ON)
  file(MAKE_DIRECTORY ${src}/more)
  file(COPY_FILE ${src}/art/walk-1.png ${src}/more/walk_1.png)
  configure_fails("two images of one name in a set were taken" "would name its array twice_walk_1"
                  "rename the image" -DSET_CLASH=OFF -DSET_INNER_CLASH=ON)
  run(${configure} -DSET_INNER_CLASH=OFF)
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/show_set)
  if(NOT run_output STREQUAL "sprites 16 colours 48 and 35 pixels, font 8 glyphs of 4 x 4 in 4 colours\n")
    message(FATAL_ERROR "show_set printed:\n${run_output}")
  endif()
  file(READ ${build}/sets/sprites.c text)
  string(REGEX MATCHALL "const uint16_t" palettes "${text}")
  list(LENGTH palettes count)
  if(NOT count EQUAL 1 OR NOT EXISTS ${build}/sets/sprites_preview.png)
    message(FATAL_ERROR "the set's source holds ${count} palettes, or its preview is missing")
  endif()
  file(TOUCH ${src}/art/walk-2.png)
  run(${CMAKE_COMMAND} --build ${build})
  if(NOT run_output MATCHES "Converting the set sprites" OR run_output MATCHES "Converting the set font")
    message(FATAL_ERROR "touching walk-2.png rebuilt:\n${run_output}")
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  if(run_output MATCHES "Converting")
    message(FATAL_ERROR "a build with nothing changed converted again:\n${run_output}")
  endif()
  return()
endif()

if(KIND STREQUAL "reduce")
  # REDUCE, DITHER and COLORS: an image of more colours than -4 holds builds
  # under -Werror with at most COLORS entries and no warning; COLORS out of
  # range, and DITHER without REDUCE, are configure errors.
  run(${WRITE_FIXTURE} ${src}/art/many.bmp 20 10 256)
  configure_fails("COLORS past the mode was taken" "COLORS must be 1 to 16 for MODE -4, not '17'" "for MODE"
                  -DREDUCE_IMAGE=ON -DREDUCE_COLORS=17)
  configure_fails("DITHER without REDUCE was taken" "DITHER needs REDUCE" "show_images" -DREDUCE_IMAGE=ON
                  -DREDUCE_COLORS=8 -DREDUCE_LEFT_OUT=ON)
  run(${configure} -DREDUCE_IMAGE=ON -DREDUCE_COLORS=8 -DREDUCE_LEFT_OUT=OFF)
  run(${CMAKE_COMMAND} --build ${build})
  if(run_output MATCHES "WARNING|IGNORE")
    message(FATAL_ERROR "a reduced image warned:\n${run_output}")
  endif()
  file(STRINGS ${build}/reduced/many.c palette_line REGEX "^[0-9,]+$" LIMIT_COUNT 1)
  string(REPLACE "," ";" entries "${palette_line}")
  list(LENGTH entries count)
  if(count GREATER 8 OR count LESS 2)
    message(FATAL_ERROR "the reduced palette has ${count} entries, not 2 to 8: ${palette_line}")
  endif()
  return()
endif()

if(KIND STREQUAL "palette")
  # Two images that take one palette file: the same palette array in both,
  # and an edit of the palette converts both again. A BACKGROUND of another
  # form is a configure error.
  file(COPY_FILE ${real}/pillow_p8.bmp ${src}/art/first.bmp)
  file(COPY_FILE ${real}/pillow_p8.bmp ${src}/art/second.bmp)
  configure_fails("a BACKGROUND that is no colour was taken" "BACKGROUND must be RRGGBB, not '#123456'" "RRGGBB"
                  -DPALETTE_IMAGES=ON "-DPALETTE_BACKGROUND=#123456")
  run(${configure} -DPALETTE_IMAGES=ON -DPALETTE_BACKGROUND=FFFFFF)
  run(${CMAKE_COMMAND} --build ${build})
  foreach(name first second)
    file(STRINGS ${build}/palette/${name}.c palette_line REGEX "^[0-9,]+$" LIMIT_COUNT 1)
    set(${name}_palette "${palette_line}")
  endforeach()
  if(NOT first_palette OR NOT first_palette STREQUAL second_palette)
    message(FATAL_ERROR "the images do not share the palette: '${first_palette}' and '${second_palette}'")
  endif()
  file(TOUCH ${src}/art/pillow_p8.bmp)
  run(${CMAKE_COMMAND} --build ${build})
  if(NOT run_output MATCHES "Converting [^\n]*first.bmp" OR NOT run_output MATCHES "Converting [^\n]*second.bmp")
    message(FATAL_ERROR "editing the palette did not convert its images again:\n${run_output}")
  endif()
  return()
endif()

if(KIND STREQUAL "quiet")
  # A conversion is quiet unless pixels lose colours, and shows all it said
  # when it fails.
  run(${WRITE_FIXTURE} ${src}/art/many.bmp 20 10 256)
  run(${configure} -DWARN_IMAGE=ON)
  run(${CMAKE_COMMAND} --build ${build})
  set(many ${src}/art/many.bmp)
  if(run_output MATCHES "Vantoro BMP to Vantoro" OR run_output MATCHES "Colour: "
     OR NOT run_output MATCHES "${many}: WARNING! \n${many}: Your image has 256 different colors\\.\n"
     OR NOT run_output MATCHES "${many}: [0-9]+ of 200 pixels use colors above this limit\\."
     OR run_output MATCHES "magick_bmp3[^\n]*WARNING")
    message(FATAL_ERROR "the build did not show the changed pixels' warning alone:\n${run_output}")
  endif()
  file(GLOB logs ${build}/*.log ${build}/warned/*.log)
  if(logs)
    message(FATAL_ERROR "a conversion left a log: ${logs}")
  endif()
  # An image touched but unchanged in its names leaves its header alone.
  file(TIMESTAMP ${build}/pillow_p8.h before "%s")
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
  file(TOUCH ${src}/images/pillow_p8.bmp)
  run(${CMAKE_COMMAND} --build ${build})
  file(TIMESTAMP ${build}/pillow_p8.h after "%s")
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the header was rewritten with the same text (${before}, then ${after})")
  endif()
  # Everything shown when asked for.
  run(${configure} -DBMP2VANTORO_VERBOSE=ON)
  file(TOUCH ${src}/images/pillow_p8.bmp)
  run(${CMAKE_COMMAND} --build ${build})
  if(NOT run_output MATCHES "Vantoro BMP to Vantoro bitmap conversion utility\nfile: [^\n]*pillow_p8.bmp")
    message(FATAL_ERROR "BMP2VANTORO_VERBOSE did not show the converter's text:\n${run_output}")
  endif()
  run(${configure} -DBMP2VANTORO_VERBOSE=OFF)
  # Mistakes found when configuring: a missing image, an unknown mode, and a
  # project without C, whose build would never compile the generated files.
  foreach(mistake "MISSING_IMAGE;art/missing.bmp \\(for show_images\\) does not exist"
                  "BAD_MODE;MODE must be -2, -4 or -8, not '-3'")
    list(GET mistake 0 option)
    list(GET mistake 1 expected)
    execute_process(COMMAND ${configure} -D${option}=ON RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REPLACE "\n" " " flat "${out}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(rc EQUAL 0 OR NOT flat MATCHES "${expected}")
      message(FATAL_ERROR "${option} did not fail the configure as expected:\n${out}")
    endif()
    run(${configure} -D${option}=OFF)
  endforeach()
  set(no_c ${WORK}/no_c)
  file(MAKE_DIRECTORY ${no_c})
  file(WRITE ${no_c}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(no_c LANGUAGES CXX)
add_subdirectory(${SOURCE_DIR} bmp2vantoro)
add_executable(app app.cpp)
bmp2vantoro_add_images(app MODE -4 IMAGES ${src}/art/netpbm_win.bmp)
")
  file(WRITE ${no_c}/app.cpp "int main() { return 0; }\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${no_c} -B ${no_c}/build -G ${GENERATOR}
                          -DFETCHCONTENT_SOURCE_DIR_SPNG=${SPNG_SOURCE} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "no C")
    message(FATAL_ERROR "a project without C did not fail the configure:\n${out}")
  endif()
  # A broken image: the build fails and shows the converter's text.
  file(WRITE ${src}/art/broken.bmp "not an image")
  run(${configure} -DBROKEN_IMAGE=ON)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "${src}/art/broken.bmp: Error reading BMP header")
    message(FATAL_ERROR "a failing conversion did not fail the build with its text:\n${out}")
  endif()
  return()
endif()

if(KIND STREQUAL "same-stem")
  configure_fails("configuring with one stem twice did not fail naming both images"
                  "${src}/art/pillow_p8.bmp \\(for show_images\\) and ${src}/images/pillow_p8.bmp" "PREFIX"
                  -DSAME_STEM_TWICE=ON)
  # Two images of one stem in one call: a PREFIX would not part them, so the
  # advice is another name or a call of its own.
  file(MAKE_DIRECTORY ${src}/more)
  file(COPY_FILE ${src}/art/netpbm_win.bmp ${src}/more/netpbm_win.bmp)
  configure_fails("two images of one stem in one call did not fail with advice that works"
                  "${src}/art/netpbm_win.bmp and ${src}/more/netpbm_win.bmp \\(both for show_images\\)"
                  "rename one of the images, or convert it in a call of its own with a PREFIX"
                  -DSAME_STEM_TWICE=OFF -DSAME_STEM_ONE_CALL=ON)
  return()
endif()

run(${configure})
run(${CMAKE_COMMAND} --build ${build})
# Only the warning of changed pixels is shown (the Cortex-M0 build's -2 image has some).
if(run_output MATCHES "Vantoro BMP to Vantoro|Colour: |WARNING! \nYour image has [0-9]+ different colors\\.\n[^\n]*\n[^\n]*\n\n")
  message(FATAL_ERROR "a build whose conversions succeed showed their text:\n${run_output}")
endif()

if(KIND MATCHES "^arm-")
  # Three generated files, compiled for the Cortex-M0 in Thumb code.
  foreach(generated ${build}/magick_bmp3.c ${build}/pillow_p8.c ${build}/generated/netpbm_win.c
                    ${build}/generated/netpbm_win.h)
    if(NOT EXISTS ${generated})
      message(FATAL_ERROR "${generated} was not generated")
    endif()
  endforeach()
  set(library ${build}/libfirmware.a)
  if(KIND STREQUAL "arm-multi-config")
    set(library ${build}/Debug/libfirmware.a) # the first configuration, built by default
  endif()
  run(arm-none-eabi-readelf -A ${library})
  # -mcpu=cortex-m0 is the ARMv6-M architecture (v6S-M to readelf), Thumb-1 only.
  if(NOT run_output MATCHES "Tag_CPU_arch: v6S-M" OR NOT run_output MATCHES "Tag_THUMB_ISA_use: Thumb-1")
    message(FATAL_ERROR "libfirmware.a is not Cortex-M0 Thumb code:\n${run_output}")
  endif()
  # Each image's arrays are in the library, at their sizes: 2 bytes and 13 * 7
  # pixels packed 4, 2 and 1 to a byte, and the palettes' 4, 16 and 256 entries.
  run(arm-none-eabi-nm -S ${library})
  foreach(symbol "00000019 R magick_bmp3" "00000008 R magick_bmp3_pal" "00000030 R pillow_p8"
                 "00000020 R pillow_p8_pal" "0000005d R netpbm_win" "00000200 R netpbm_win_pal"
                 "00000030 R icons_magick_bmp3" "00000030 R icons_netpbm_win" "000000[0-2][0-9a-f] R icons_pal")
    if(NOT run_output MATCHES "[0-9a-f]+ ${symbol}\n")
      message(FATAL_ERROR "${library} lacks ${symbol}:\n${run_output}")
    endif()
  endforeach()
  if(EXISTS ${src}/images/magick_bmp3.c OR EXISTS ${src}/magick_bmp3.c)
    message(FATAL_ERROR "a generated file landed in the source tree")
  endif()
  return()
endif()

run(${build}/show_images)
expected_line(magick_bmp3 4 first)
expected_line(pillow_p8 8 second)
expected_line(pillow_quantize16 4 third)
if(NOT run_output STREQUAL "${first}\n${second}\n${third}\n")
  message(FATAL_ERROR "show_images printed:\n${run_output}expected:\n${first}\n${second}\n${third}")
endif()
file(GLOB in_source ${src}/*.c ${src}/*.h ${src}/images/*.c ${src}/images/*.h)
list(REMOVE_ITEM in_source ${src}/show_images.c ${src}/show.h ${src}/firmware.c ${src}/show_set.c ${src}/ui.c
     ${src}/app.c)
if(in_source)
  message(FATAL_ERROR "generated files landed in the source tree: ${in_source}")
endif()

# Editing one image reconverts that image alone.
file(TOUCH ${src}/images/pillow_p8.bmp)
run(${CMAKE_COMMAND} --build ${build})
if(NOT run_output MATCHES "Converting [^\n]*pillow_p8.bmp" OR run_output MATCHES "Converting [^\n]*magick_bmp3.bmp")
  message(FATAL_ERROR "touching pillow_p8.bmp rebuilt:\n${run_output}")
endif()
run(${CMAKE_COMMAND} --build ${build})
if(run_output MATCHES "Converting")
  message(FATAL_ERROR "a build with nothing changed converted again:\n${run_output}")
endif()
