# Configures and builds the program from this source tree in a fresh folder
# with the network cut (unshare -n): the decoder's source comes from the
# machine's cache, and configure says so. (The test skips itself where no
# network namespace can be made.)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${UNSHARE} -n ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -DBUILD_TESTING=OFF
                        -DCMAKE_BUILD_TYPE=Release -DBMP2VANTORO_FETCH_DECODER_SOURCE=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without a network failed:\n${out}\n${err}")
endif()
string(REGEX MATCHALL "-- libspng 0.7.3: [^\n]*" said "${out}")
list(LENGTH said lines)
if(NOT lines EQUAL 1 OR NOT said MATCHES "Debian's source package, from .*libspng_0.7.3.orig.tar.gz")
  message(FATAL_ERROR "configure did not say once where the decoder's source comes from:\n${out}")
endif()
execute_process(COMMAND ${UNSHARE} -n ${CMAKE_COMMAND} --build ${WORK} --target bmp2vantoro -j 4
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build without a network failed:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
