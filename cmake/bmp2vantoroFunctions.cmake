# bmp2vantoro_add_images(<target> MODE -2|-4|-8 IMAGES <file>... [OUTPUT_DIR <dir>])
#
# Converts each image at build time into <stem>.c in OUTPUT_DIR (by default
# CMAKE_CURRENT_BINARY_DIR), from a copy there, never in the source tree, and
# writes <stem>.h beside it declaring the two arrays. The .c files are added to
# <target>, and OUTPUT_DIR to its include path. The arrays are named after the
# stem by the converter's own rule: logo.bmp gives logo and logo_pal.
#
# The converter is the executable target bmp2vantoro::bmp2vantoro, a program
# of the build host even when the build cross-compiles.

function(bmp2vantoro_add_images target)
  set(header_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bmp2vantoroHeader.cmake")
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODE;OUTPUT_DIR" "IMAGES")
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
  if(NOT TARGET bmp2vantoro::bmp2vantoro)
    message(FATAL_ERROR "bmp2vantoro_add_images: the converter bmp2vantoro::bmp2vantoro is not defined")
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIR)
    get_filename_component(out_dir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(MAKE_DIRECTORY "${out_dir}")

  # Every stem taken in this output folder, by any call, and the image it came from.
  string(MD5 folder_key "${out_dir}")
  get_property(taken GLOBAL PROPERTY _bmp2vantoro_stems_${folder_key})

  set(sources)
  foreach(image IN LISTS arg_IMAGES)
    get_filename_component(image "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(stem "${image}" NAME_WLE)
    foreach(entry IN LISTS taken)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 taken_stem)
      list(GET entry 1 taken_image)
      if(taken_stem STREQUAL stem)
        message(FATAL_ERROR "bmp2vantoro_add_images: ${image} and ${taken_image} would both become "
                            "${out_dir}/${stem}.c; give one of them another name or OUTPUT_DIR")
      endif()
    endforeach()
    list(APPEND taken "${stem}|${image}")

    # The copy is named <stem>.bmp, so that the converter names the output and
    # the arrays after the stem.
    set(copy "${out_dir}/${stem}.bmp")
    set(source "${out_dir}/${stem}.c")
    set(header "${out_dir}/${stem}.h")
    add_custom_command(
      OUTPUT "${source}" "${header}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${image}" "${copy}"
      COMMAND bmp2vantoro::bmp2vantoro "${stem}.bmp" ${arg_MODE}
      COMMAND "${CMAKE_COMMAND}" -DSOURCE=${source} -DHEADER=${header} -P "${header_script}"
      DEPENDS "${image}" bmp2vantoro::bmp2vantoro "${header_script}"
      WORKING_DIRECTORY "${out_dir}"
      COMMENT "Converting ${image} (${arg_MODE})"
      VERBATIM)
    list(APPEND sources "${source}" "${header}")
  endforeach()
  set_property(GLOBAL PROPERTY _bmp2vantoro_stems_${folder_key} "${taken}")

  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
