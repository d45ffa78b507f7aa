# Runs the converter for a build, quietly:
# cmake -DCONVERTER=<program> -DIMAGE=<name>.bmp -DMODE=<mode> [-DVERBOSE=ON] -P bmp2vantoroConvert.cmake
# in the output folder. The console text goes to <name>.log; the build shows
# it whole when the conversion fails or VERBOSE is on (or set in the
# environment, as make VERBOSE=1 does), and the colour warning alone when
# pixels use colours the mode leaves out. Otherwise nothing, as a compiler.
get_filename_component(name "${IMAGE}" NAME_WLE)
set(log "${name}.log")
execute_process(COMMAND "${CONVERTER}" "${IMAGE}" "${MODE}" OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                RESULT_VARIABLE status)
file(READ "${log}" text)
if(NOT status EQUAL 0)
  message(NOTICE "${text}")
  message(FATAL_ERROR "bmp2vantoro ${IMAGE} ${MODE} failed (${status}); its console text is above and in "
                      "${CMAKE_CURRENT_BINARY_DIR}/${log}")
endif()
if(VERBOSE OR DEFINED ENV{VERBOSE})
  message(NOTICE "${text}")
elseif(text MATCHES "WARNING! \n[^\n]*\n([^\n]*\n)*[0-9]+ of [0-9]+ pixels use colors above this limit\\.\n")
  message(NOTICE "bmp2vantoro ${IMAGE} ${MODE}: ${CMAKE_MATCH_0}")
endif()
