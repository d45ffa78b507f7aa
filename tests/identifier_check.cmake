# The CMake function and the converter name the arrays by one rule: for each
# image name of a table, the name the function gives (bmp2vantoro_image_stem,
# then bmp2vantoro_array_name) is the one the converter gives that file, the
# one it gives an output of that stem, and one it takes as --name. Names with two dots tell the stem rule
# (the last extension off) from others.
#   cmake -DCONVERTER=<program> -DSOURCE_DIR=<source tree> -DIMAGE=<a BMP> -DWORK=<folder> -P identifier_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/bmp2vantoroFunctions.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(bases logo Int while_ "my logo" a-b+c 9lives 0 "café" "" int _Bool typeof_unqual nullptr uint8_t
          int_least16_t uintmax_t INT8_MAX UINT_LEAST8_WIDTH INT32_C SIZE_MAX WCHAR_MIN SIG_ATOMIC_WIDTH uint8 SIZE_MIN
          logo.v2 a.b.c int.x)
set(failures "")
foreach(base IN LISTS bases)
  bmp2vantoro_image_stem("${WORK}/${base}.bmp" stem)
  bmp2vantoro_array_name("${stem}" expected)
  file(COPY_FILE ${IMAGE} "${WORK}/${base}.bmp")
  # The converter's own naming, then the function's call, whose output's
  # stem names the arrays.
  file(MAKE_DIRECTORY "${WORK}/out")
  foreach(output "${base}.c" "out/${stem}.c")
    set(output_option "")
    if(output MATCHES "^out/")
      set(output_option -o "${output}")
    endif()
    execute_process(COMMAND ${CONVERTER} --quiet ${output_option} "${base}.bmp" -4 WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    file(STRINGS "${WORK}/${output}" line REGEX "^const uint8_t ")
    string(REGEX REPLACE "^const uint8_t ([^[]*)\\[\\].*" "\\1" made "${line}")
    if(NOT rc EQUAL 0 OR NOT made STREQUAL expected)
      string(APPEND failures "\"${base}\" ${output_option}: the function says ${expected}, the converter made ${made} (${rc})\n")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${WORK}/out")
  execute_process(COMMAND ${CONVERTER} --quiet --name "${expected}" -o named.c "${base}.bmp" -4
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND failures "\"${base}\": the converter refused --name ${expected}: ${out}\n")
  endif()
  file(REMOVE "${WORK}/${base}.bmp" "${WORK}/${base}.c")
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
