# bmp2vantoro_add_images(<target> MODE -2|-4|-8 IMAGES <file>... [OUTPUT_DIR <dir>] [PREFIX <prefix>]
#                        [ALLOW_WIDE])
#
# Converts each image (an 8-bit palette BMP or an indexed PNG) at build time
# into <prefix><stem>.c in OUTPUT_DIR (by default CMAKE_CURRENT_BINARY_DIR),
# from a copy there named <prefix><stem>.png for a .png image and
# <prefix><stem>.bmp for any other, so that the converter's own naming rule
# (which drops the extension) names the arrays <prefix><stem> and
# <prefix><stem>_pal; never in the source tree. <prefix><stem>.h beside it
# declares the two arrays. The .c files are added to <target>, and OUTPUT_DIR
# to its include path.
#
# Every array name made anywhere in the build is recorded: a second image
# that would define the same arrays is a configure error naming both images
# and both targets. The same image in the same mode and output folder, for a
# second target in the same directory, is converted once and shared.
#
# A conversion is quiet: its console text goes to <prefix><stem>.log beside
# the output, and the build shows it whole when the conversion fails, the
# colour warning when pixels lose their colours, and everything with
# BMP2VANTORO_VERBOSE ON or VERBOSE set in the environment (make VERBOSE=1).
#
# ALLOW_WIDE lets the generated sources keep the compiler's out-of-range
# constant warning quiet, for full-screen images whose code skips the two
# dimension bytes (which cannot hold 320 or 240).
#
# The converter is the executable target bmp2vantoro::bmp2vantoro, a program
# of the build host even when the build cross-compiles.

option(BMP2VANTORO_VERBOSE "Show the converter's whole console text in the build" OFF)

function(bmp2vantoro_add_images target)
  set(convert_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bmp2vantoroConvert.cmake")
  set(header_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bmp2vantoroHeader.cmake")
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_WIDE" "MODE;OUTPUT_DIR;PREFIX" "IMAGES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bmp2vantoro_add_images: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "bmp2vantoro_add_images: ${target} is not a target")
  endif()
  if(NOT arg_MODE MATCHES "^-[248]$")
    message(FATAL_ERROR "bmp2vantoro_add_images: MODE must be -2, -4 or -8, not '${arg_MODE}'")
  endif()
  if(NOT arg_IMAGES)
    message(FATAL_ERROR "bmp2vantoro_add_images: no IMAGES given")
  endif()
  # C enabled where the target is made (another project's C, a subdirectory's,
  # does not compile this one's sources).
  if(NOT CMAKE_C_COMPILER_LOADED)
    message(FATAL_ERROR "bmp2vantoro_add_images: the generated sources are C, and this project has no C "
                        "enabled: add C to project(... LANGUAGES ...) or call enable_language(C)")
  endif()
  if(NOT TARGET bmp2vantoro::bmp2vantoro)
    message(FATAL_ERROR "bmp2vantoro_add_images: the converter bmp2vantoro::bmp2vantoro is not defined")
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIR)
    get_filename_component(out_dir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(MAKE_DIRECTORY "${out_dir}")

  # Every array name made in the build: name|image|target|mode|folder|directory.
  get_property(made GLOBAL PROPERTY _bmp2vantoro_arrays)

  set(sources)
  set(conversions)
  foreach(image IN LISTS arg_IMAGES)
    get_filename_component(image "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${image}")
      message(FATAL_ERROR "bmp2vantoro_add_images: ${image} (for ${target}) does not exist")
    endif()
    get_filename_component(stem "${image}" NAME_WLE)
    get_filename_component(extension "${image}" LAST_EXT)
    string(TOLOWER "${extension}" extension)
    if(NOT extension STREQUAL ".png")
      set(extension ".bmp")
    endif()
    set(base "${arg_PREFIX}${stem}")
    string(MAKE_C_IDENTIFIER "${base}" array)
    set(source "${out_dir}/${base}.c")
    set(header "${out_dir}/${base}.h")

    set(shared OFF)
    foreach(entry IN LISTS made)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 other_array)
      list(GET entry 1 other_image)
      list(GET entry 2 other_target)
      list(GET entry 3 other_mode)
      list(GET entry 4 other_dir)
      list(GET entry 5 other_directory)
      if(NOT other_array STREQUAL array)
        continue()
      endif()
      if(other_image STREQUAL image AND other_mode STREQUAL arg_MODE AND other_dir STREQUAL out_dir
         AND other_directory STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        set(shared ON)
      elseif(other_image STREQUAL image)
        message(FATAL_ERROR "bmp2vantoro_add_images: ${image} is converted for ${other_target} (${other_mode}, "
                            "in ${other_dir}) and again for ${target} (${arg_MODE}, in ${out_dir}), and both "
                            "would define ${array} and ${array}_pal: give one of the calls another PREFIX or "
                            "OUTPUT_DIR")
      else()
        message(FATAL_ERROR "bmp2vantoro_add_images: ${image} (for ${target}) and ${other_image} (for "
                            "${other_target}) would both define the arrays ${array} and ${array}_pal: give "
                            "one of the calls a PREFIX (PREFIX ${target}_ names them ${target}_${stem})")
      endif()
    endforeach()
    list(APPEND sources "${source}" "${header}")
    # One target owns each conversion, so that targets sharing an image do
    # not run it at once.
    list(APPEND conversions bmp2vantoro_convert_${array})
    if(shared)
      continue()
    endif()
    list(APPEND made "${array}|${image}|${target}|${arg_MODE}|${out_dir}|${CMAKE_CURRENT_SOURCE_DIR}")

    add_custom_command(
      OUTPUT "${source}"
      BYPRODUCTS "${header}" "${out_dir}/${base}.log"
      COMMAND "${CMAKE_COMMAND}" -E copy "${image}" "${out_dir}/${base}${extension}"
      COMMAND "${CMAKE_COMMAND}" "-DCONVERTER=$<TARGET_FILE:bmp2vantoro::bmp2vantoro>" "-DIMAGE=${base}${extension}"
              "-DMODE=${arg_MODE}" "-DVERBOSE=${BMP2VANTORO_VERBOSE}" -P "${convert_script}"
      COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${source}" "-DHEADER=${header}" -P "${header_script}"
      DEPENDS "${image}" bmp2vantoro::bmp2vantoro "${convert_script}" "${header_script}"
      WORKING_DIRECTORY "${out_dir}"
      COMMENT "Converting ${image} (${arg_MODE})"
      VERBATIM)
    # The file ends on "};" without a line end, as the format has it, which
    # Clang's -pedantic names; full-screen dimensions overflow their bytes.
    set(options "$<$<C_COMPILER_ID:Clang,AppleClang>:-Wno-newline-eof>")
    if(arg_ALLOW_WIDE)
      list(APPEND options "$<$<C_COMPILER_ID:GNU,Clang,AppleClang>:-Wno-overflow>"
                          "$<$<C_COMPILER_ID:Clang,AppleClang>:-Wno-constant-conversion>")
    endif()
    set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "${options}")
    add_custom_target(bmp2vantoro_convert_${array} DEPENDS "${source}")
  endforeach()
  set_property(GLOBAL PROPERTY _bmp2vantoro_arrays "${made}")

  target_sources(${target} PRIVATE ${sources})
  add_dependencies(${target} ${conversions})
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
