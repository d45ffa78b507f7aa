# bmp2vantoro_add_images(<target> MODE -2|-4|-8 IMAGES <file>... [OUTPUT_DIR <dir>] [PREFIX <prefix>]
#                        [PALETTE <file>] [BACKGROUND <RRGGBB>] [REDUCE [DITHER] [COLORS <n>]]
#                        [FRAMES <w>x<h>] [ALLOW_WIDE] [PREVIEW] [STRICT])
#
# Converts each image (a PNG or an 8-bit palette BMP) at build time,
# one converter command an image, into <prefix><stem>.c in OUTPUT_DIR (by
# default CMAKE_CURRENT_BINARY_DIR), never in the source tree, with the
# header <prefix><stem>.h beside it, which declares the arrays with their
# sizes and defines <NAME>_WIDTH, _HEIGHT, _BPP, _COLORS and, for a PNG with
# a fully transparent entry, _TRANSPARENT_INDEX. The arrays are named
# <prefix><stem> made a C identifier by the converter's own rule (see
# bmp2vantoro_array_name below) and that name with _pal behind it. The .c
# files are added to <target>, and OUTPUT_DIR to its include path. PREVIEW
# also writes <prefix><stem>_preview.png, an RGBA picture of what the display
# shows; STRICT fails the build when pixels lose their colour. PALETTE gives
# every image of the call that palette (--palette; each conversion depends on
# the file), and BACKGROUND the colour that partly transparent pixels are
# blended over (--background; RRGGBB, since "#" starts a comment here).
# REDUCE chooses the colours of an image that has more than the mode holds
# (--reduce), DITHER diffuses the error (--dither), and COLORS <n> keeps the
# palette to at most n entries (--colors, 1 to the mode's count). FRAMES
# <w>x<h> cuts each image into frames of that size (--frames): its bitmap
# array becomes one of frames, and the header defines <NAME>_FRAMES.
#
# Every array name made anywhere in the build is recorded: a second image
# that would define the same arrays is a configure error naming both images
# and both targets. The same image in the same mode and output folder, for a
# second target in the same directory, is converted once and shared.
#
# A conversion is quiet (--quiet): the build shows the converter's warnings,
# each line after the image's path, and its message when it fails; with
# BMP2VANTORO_VERBOSE ON, all it says.
#
# ALLOW_WIDE is for full-screen images whose code takes the sides from the
# header's _WIDTH and _HEIGHT and skips the two dimension bytes (which cannot
# hold 320 or 240): the converter gives no size warning and writes the bytes
# as they hold the sides (--allow-wide), so the file compiles as it is.
#
# bmp2vantoro_add_image_set(<target> NAME <name> MODE -2|-4|-8 IMAGES <file>... [FRAMES <w>x<h>]
#                           [OUTPUT_DIR <dir>] [PALETTE <file>] [BACKGROUND <RRGGBB>]
#                           [REDUCE [DITHER] [COLORS <n>]] [ALLOW_WIDE] [PREVIEW] [STRICT])
#
# Converts the images together into one source with one palette (--set):
# <name>.c and <name>.h in OUTPUT_DIR, the palette <name>_pal and a bitmap
# <name>_<stem> for each image (made a C identifier), the header defining
# <NAME>_BPP, _COLORS, _TRANSPARENT_INDEX and each image's <NAME>_<STEM>_WIDTH
# and _HEIGHT (and _FRAMES). Changing any of the images converts the set
# again. PREVIEW writes <name>_preview.png, the images side by side; the other
# options are those of bmp2vantoro_add_images, for every image of the set.
# Its array names are checked against every other made in the build.
#
# The converter is the executable target bmp2vantoro::bmp2vantoro, a program
# of the build host even when the build cross-compiles. Each call adds at
# most one utility target, which owns its conversions.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  option(BMP2VANTORO_VERBOSE "Show the converter's whole console text in the build" OFF)
endif()

# The names the arrays may not have as they are: the keywords of C23 and the
# names <stdint.h> declares (which the generated file includes). The
# converter's own rule appends "_" to them, as it is given here.
function(_bmp2vantoro_reserved_names out)
  set(names _Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32 _Decimal64 _Generic
            _Imaginary _Noreturn _Static_assert _Thread_local alignas alignof auto bool break case char const
            constexpr continue default do double else enum extern false float for goto if inline int long nullptr
            register restrict return short signed sizeof static static_assert struct switch thread_local true
            typedef typeof typeof_unqual union unsigned void volatile while)
  set(families)
  foreach(n 8 16 32 64)
    list(APPEND families ${n} _LEAST${n} _FAST${n})
    list(APPEND names INT${n}_C UINT${n}_C)
  endforeach()
  list(APPEND families PTR MAX)
  foreach(kind IN LISTS families)
    string(TOLOWER "${kind}" lower)
    list(APPEND names int${lower}_t uint${lower}_t INT${kind}_MIN INT${kind}_MAX INT${kind}_WIDTH UINT${kind}_MAX
                      UINT${kind}_WIDTH)
  endforeach()
  list(APPEND names INTMAX_C UINTMAX_C SIZE_MAX SIZE_WIDTH)
  foreach(limit PTRDIFF SIG_ATOMIC WCHAR WINT)
    list(APPEND names ${limit}_MIN ${limit}_MAX ${limit}_WIDTH)
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The arrays' name for a base name, by the converter's rule: every byte that
# is not an ASCII letter, digit or "_" becomes "_", a leading digit gets "_"
# in front, an empty name is "_", and a reserved name gets "_" appended.
function(bmp2vantoro_array_name base out)
  string(MAKE_C_IDENTIFIER "${base}" name)
  if(name STREQUAL "")
    set(name "_")
  endif()
  _bmp2vantoro_reserved_names(reserved)
  if(name IN_LIST reserved)
    string(APPEND name "_")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# An image's stem, which names its outputs and its arrays: its file name less
# the last extension, as the converter takes it (art/logo.v2.bmp gives logo.v2).
function(bmp2vantoro_image_stem image out)
  get_filename_component(stem "${image}" NAME_WLE)
  set(${out} "${stem}" PARENT_SCOPE)
endfunction()

# The checks every call makes of its target and arguments (arg_*), then its
# output folder, made, into out_dir, and the name of the utility target that
# owns its conversions into owner. A macro: it sets them where it is called.
macro(_bmp2vantoro_check_call fn)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${fn}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${fn}: ${target} is not a target")
  endif()
  if(NOT arg_MODE MATCHES "^-[248]$")
    message(FATAL_ERROR "${fn}: MODE must be -2, -4 or -8, not '${arg_MODE}'")
  endif()
  if(NOT arg_IMAGES)
    message(FATAL_ERROR "${fn}: no IMAGES given")
  endif()
  # C enabled where the target is made (another project's C, a subdirectory's,
  # does not compile this one's sources).
  if(NOT CMAKE_C_COMPILER_LOADED)
    message(FATAL_ERROR "${fn}: the generated sources are C, and this project has no C "
                        "enabled: add C to project(... LANGUAGES ...) or call enable_language(C)")
  endif()
  if(NOT TARGET bmp2vantoro::bmp2vantoro)
    message(FATAL_ERROR "${fn}: the converter bmp2vantoro::bmp2vantoro is not defined")
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIR)
    get_filename_component(out_dir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(MAKE_DIRECTORY "${out_dir}")
  get_property(calls GLOBAL PROPERTY _bmp2vantoro_calls)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(GLOBAL PROPERTY _bmp2vantoro_calls ${calls})
  set(owner bmp2vantoro_images_${calls})
endmacro()

# The converter's options for a call's arguments (arg_*), into
# converter_options; how it converts, into variant; the palette file's full
# path, into palette_file. A macro: it sets them where it is called.
macro(_bmp2vantoro_converter_options fn)
  set(converter_options)
  if(NOT BMP2VANTORO_VERBOSE)
    list(APPEND converter_options --quiet)
  endif()
  if(arg_STRICT)
    list(APPEND converter_options --strict)
  endif()
  if(arg_ALLOW_WIDE)
    list(APPEND converter_options --allow-wide)
  endif()
  if(arg_FRAMES)
    list(APPEND converter_options --frames "${arg_FRAMES}")
  endif()
  set(palette_file)
  if(arg_PALETTE)
    get_filename_component(palette_file "${arg_PALETTE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${palette_file}")
      message(FATAL_ERROR "${fn}: the PALETTE ${palette_file} (for ${target}) does not exist")
    endif()
    list(APPEND converter_options --palette "${palette_file}")
  endif()
  # How the call converts: an image converted so for two targets is shared.
  set(variant "${arg_MODE}")
  if(palette_file)
    string(APPEND variant " PALETTE ${palette_file}")
  endif()
  if(DEFINED arg_BACKGROUND)
    string(APPEND variant " BACKGROUND ${arg_BACKGROUND}")
  endif()
  # DITHER, an option, is always defined; COLORS only when given.
  foreach(needs_reduce DITHER COLORS)
    if((arg_${needs_reduce} OR (needs_reduce STREQUAL "COLORS" AND DEFINED arg_COLORS)) AND NOT arg_REDUCE)
      message(FATAL_ERROR "${fn}: ${needs_reduce} needs REDUCE (for ${target})")
    endif()
  endforeach()
  if(arg_REDUCE)
    list(APPEND converter_options --reduce)
    string(APPEND variant " REDUCE")
  endif()
  if(arg_DITHER)
    list(APPEND converter_options --dither)
    string(APPEND variant " DITHER")
  endif()
  if(DEFINED arg_COLORS)
    string(REGEX REPLACE "^-" "" mode_bits "${arg_MODE}")
    math(EXPR most "1 << ${mode_bits}")
    if(NOT arg_COLORS MATCHES "^[1-9][0-9]*$" OR arg_COLORS GREATER most)
      message(FATAL_ERROR "${fn}: COLORS must be 1 to ${most} for MODE ${arg_MODE}, "
                          "not '${arg_COLORS}'")
    endif()
    list(APPEND converter_options --colors ${arg_COLORS})
    string(APPEND variant " COLORS ${arg_COLORS}")
  endif()
  if(DEFINED arg_BACKGROUND)
    if(NOT arg_BACKGROUND MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "${fn}: BACKGROUND must be RRGGBB, not '${arg_BACKGROUND}'")
    endif()
    list(APPEND converter_options --background "${arg_BACKGROUND}")
  endif()

endmacro()

# Records the C arrays a call defines (NAME|what) for the whole build, after
# checking them against those made before: two calls that define one array
# cannot be linked together.
function(_bmp2vantoro_define_arrays fn what)
  get_property(defined GLOBAL PROPERTY _bmp2vantoro_defined)
  foreach(name IN LISTS ARGN)
    foreach(entry IN LISTS defined)
      string(FIND "${entry}" "|" bar)
      string(SUBSTRING "${entry}" 0 ${bar} other)
      math(EXPR rest "${bar} + 1")
      string(SUBSTRING "${entry}" ${rest} -1 other_what)
      if(other STREQUAL name)
        message(FATAL_ERROR "${fn}: ${what} and ${other_what} would both define the array ${name}: give one of "
                            "them another name or PREFIX")
      endif()
    endforeach()
    list(APPEND defined "${name}|${what}")
  endforeach()
  set_property(GLOBAL PROPERTY _bmp2vantoro_defined "${defined}")
endfunction()

function(bmp2vantoro_add_images target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_WIDE;PREVIEW;STRICT;REDUCE;DITHER"
                        "MODE;OUTPUT_DIR;PREFIX;PALETTE;BACKGROUND;COLORS;FRAMES" "IMAGES")
  _bmp2vantoro_check_call(bmp2vantoro_add_images)

  _bmp2vantoro_converter_options(bmp2vantoro_add_images)

  # Every array name made in the build: name|image|target|mode|folder|directory|owner.
  get_property(made GLOBAL PROPERTY _bmp2vantoro_arrays)

  set(sources)
  set(owned)
  set(shared_owners)
  foreach(image IN LISTS arg_IMAGES)
    get_filename_component(image "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${image}")
      message(FATAL_ERROR "bmp2vantoro_add_images: ${image} (for ${target}) does not exist")
    endif()
    bmp2vantoro_image_stem("${image}" stem)
    set(base "${arg_PREFIX}${stem}")
    bmp2vantoro_array_name("${base}" array)
    set(source "${out_dir}/${base}.c")
    set(header "${out_dir}/${base}.h")
    set(preview "${out_dir}/${base}_preview.png")

    set(shared_by "")
    foreach(entry IN LISTS made)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 other_array)
      list(GET entry 1 other_image)
      list(GET entry 2 other_target)
      list(GET entry 3 other_mode)
      list(GET entry 4 other_dir)
      list(GET entry 5 other_directory)
      list(GET entry 6 other_owner)
      if(NOT other_array STREQUAL array)
        continue()
      endif()
      if(other_image STREQUAL image AND other_mode STREQUAL variant AND other_dir STREQUAL out_dir
         AND other_directory STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        set(shared_by "${other_owner}")
      elseif(other_owner STREQUAL owner)
        # Two images of this one call: a PREFIX would name both alike.
        message(FATAL_ERROR "bmp2vantoro_add_images: ${other_image} and ${image} (both for ${target}) would both "
                            "define the arrays ${array} and ${array}_pal, and both write ${base}.c: rename one "
                            "of the images, or convert it in a call of its own with a PREFIX")
      elseif(other_image STREQUAL image)
        message(FATAL_ERROR "bmp2vantoro_add_images: ${image} is converted for ${other_target} (${other_mode}, "
                            "in ${other_dir}) and again for ${target} (${variant}, in ${out_dir}), and both "
                            "would define ${array} and ${array}_pal: give one of the calls another PREFIX or "
                            "OUTPUT_DIR")
      else()
        message(FATAL_ERROR "bmp2vantoro_add_images: ${image} (for ${target}) and ${other_image} (for "
                            "${other_target}) would both define the arrays ${array} and ${array}_pal: give "
                            "one of the calls a PREFIX (PREFIX ${target}_ names them ${target}_${stem})")
      endif()
    endforeach()
    list(APPEND sources "${source}" "${header}")
    if(shared_by)
      list(APPEND shared_owners ${shared_by})
      continue()
    endif()
    list(APPEND made "${array}|${image}|${target}|${variant}|${out_dir}|${CMAKE_CURRENT_SOURCE_DIR}|${owner}")
    _bmp2vantoro_define_arrays(bmp2vantoro_add_images "${image} (for ${target})" ${array} ${array}_pal)

    set(outputs "${source}")
    set(preview_option)
    if(arg_PREVIEW)
      list(APPEND outputs "${preview}")
      set(preview_option --preview "${preview}")
    endif()
    # The header is rewritten only when its text changes: a byproduct, so
    # that what includes it is not built again for an image whose sizes stay.
    add_custom_command(
      OUTPUT ${outputs}
      BYPRODUCTS "${header}"
      COMMAND "$<TARGET_FILE:bmp2vantoro::bmp2vantoro>" ${converter_options} --output "${source}"
              --header "${header}" ${preview_option} "${image}" ${arg_MODE}
      DEPENDS "${image}" ${palette_file} bmp2vantoro::bmp2vantoro
      COMMENT "Converting ${image} (${arg_MODE})"
      VERBATIM)
    # The file ends on "};" without a line end, as the format has it, which
    # Clang's -pedantic names.
    set(options "$<$<C_COMPILER_ID:Clang,AppleClang>:-Wno-newline-eof>")
    set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "${options}")
    list(APPEND owned ${outputs})
  endforeach()
  set_property(GLOBAL PROPERTY _bmp2vantoro_arrays "${made}")

  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC "${out_dir}")
  # One target owns this call's conversions, so that targets sharing an image
  # do not run its conversion at once.
  if(owned)
    add_custom_target(${owner} DEPENDS ${owned})
    add_dependencies(${target} ${owner})
  endif()
  if(shared_owners)
    list(REMOVE_DUPLICATES shared_owners)
    add_dependencies(${target} ${shared_owners})
  endif()
endfunction()

function(bmp2vantoro_add_image_set target)
  set(fn bmp2vantoro_add_image_set)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_WIDE;PREVIEW;STRICT;REDUCE;DITHER"
                        "NAME;MODE;OUTPUT_DIR;PALETTE;BACKGROUND;COLORS;FRAMES" "IMAGES")
  bmp2vantoro_array_name("${arg_NAME}" checked)
  if(NOT arg_NAME OR NOT checked STREQUAL arg_NAME)
    message(FATAL_ERROR "${fn}: NAME must be a C identifier, not a keyword or a <stdint.h> name, not '${arg_NAME}'")
  endif()
  _bmp2vantoro_check_call(${fn})
  _bmp2vantoro_converter_options(${fn})

  # The set's arrays: its palette, then each image's, none twice (in upper
  # case too, as the header's macros have them).
  set(images)
  set(arrays ${arg_NAME}_pal)
  string(TOUPPER "${arg_NAME}_pal" upper_arrays)
  foreach(image IN LISTS arg_IMAGES)
    get_filename_component(image "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${image}")
      message(FATAL_ERROR "${fn}: ${image} (for ${target}) does not exist")
    endif()
    bmp2vantoro_image_stem("${image}" stem)
    bmp2vantoro_array_name("${arg_NAME}_${stem}" array)
    string(TOUPPER "${array}" upper)
    if(upper IN_LIST upper_arrays)
      message(FATAL_ERROR "${fn}: ${image} (for ${target}) would name its array ${array}, which the set "
                          "${arg_NAME} names already: rename the image")
    endif()
    list(APPEND arrays ${array})
    list(APPEND upper_arrays ${upper})
    list(APPEND images "${image}")
  endforeach()
  _bmp2vantoro_define_arrays(${fn} "the set ${arg_NAME} (for ${target})" ${arrays})

  set(source "${out_dir}/${arg_NAME}.c")
  set(header "${out_dir}/${arg_NAME}.h")
  set(outputs "${source}")
  set(preview_option)
  if(arg_PREVIEW)
    list(APPEND outputs "${out_dir}/${arg_NAME}_preview.png")
    set(preview_option --preview "${out_dir}/${arg_NAME}_preview.png")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    BYPRODUCTS "${header}"
    COMMAND "$<TARGET_FILE:bmp2vantoro::bmp2vantoro>" ${converter_options} --set ${arg_NAME} --output "${source}"
            --header "${header}" ${preview_option} ${images} ${arg_MODE}
    DEPENDS ${images} ${palette_file} bmp2vantoro::bmp2vantoro
    COMMENT "Converting the set ${arg_NAME} (${arg_MODE})"
    VERBATIM)
  set(options "$<$<C_COMPILER_ID:Clang,AppleClang>:-Wno-newline-eof>")
  set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "${options}")

  add_custom_target(${owner} DEPENDS ${outputs})
  target_sources(${target} PRIVATE "${source}" "${header}")
  target_include_directories(${target} PUBLIC "${out_dir}")
  add_dependencies(${target} ${owner})
endfunction()
