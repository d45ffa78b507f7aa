# Configures and builds the program from this source tree in a fresh folder
# with the network cut (unshare -n): the decoder's source comes from the
# machine's cache, and configure says so. With an empty cache that it may
# not fill, configure fails naming the missing files' absolute paths and the
# one thing to do. (The test skips itself where no network namespace can be made.)
file(REMOVE_RECURSE ${WORK})

# An empty cache, given as a relative path: with fetching turned off, with a
# fetch that the cut network fails, and on a machine without the package client.
file(MAKE_DIRECTORY ${WORK}/empty)
file(STRINGS ${SOURCE_DIR}/cmake/bmp2vantoroDecoderSources.txt table REGEX "^[a-z]")
set(missing "")
foreach(line IN LISTS table)
  string(REGEX REPLACE " +" ";" fields "${line}")
  list(GET fields 2 file)
  list(APPEND missing "${WORK}/empty/${file}")
endforeach()
list(JOIN missing ", " missing)
foreach(case "-DBMP2VANTORO_FETCH_DECODER_SOURCE=OFF|bash ${SOURCE_DIR}/.ci/install-deps source"
             "-DBMP2VANTORO_FETCH_DECODER_SOURCE=ON|Fetching them failed:.*bash ${SOURCE_DIR}/.ci/install-deps source"
             "-DBMP2VANTORO_APT_GET=${WORK}/no-apt-get|no Debian package client")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 option)
  list(GET case 1 advice)
  execute_process(COMMAND ${UNSHARE} -n ${CMAKE_COMMAND} -E env BMP2VANTORO_CACHE=../empty
                          ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build -DBUILD_TESTING=OFF ${option}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  string(FIND "${flat}" "The image decoders' source files ${missing} are missing." names_them)
  string(FIND "${flat}" "-DFETCHCONTENT_SOURCE_DIR_<SPNG|JPEG|GIF|WEBP>=<folder>" names_folder)
  if(rc EQUAL 0 OR names_them EQUAL -1 OR NOT flat MATCHES "${advice}" OR names_folder EQUAL -1)
    message(FATAL_ERROR "configure with an empty cache (${option}) did not fail saying what to do:\n${out}")
  endif()
  file(REMOVE_RECURSE ${WORK}/build)
endforeach()
execute_process(COMMAND ${UNSHARE} -n ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -DBUILD_TESTING=OFF
                        -DCMAKE_BUILD_TYPE=Release -DBMP2VANTORO_FETCH_DECODER_SOURCE=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without a network failed:\n${out}\n${err}")
endif()
foreach(decoder "libspng 0.7.3|libspng_0.7.3.orig.tar.gz" "libjpeg-turbo 2.1.5|libjpeg-turbo_2.1.5-2.debian.tar.xz"
        "giflib 5.2.1|giflib_5.2.1-2.5\\+deb12u1.debian.tar.xz" "libwebp 1.2.4|libwebp_1.2.4-0.2\\+deb12u1.debian.tar.xz")
  string(REPLACE "|" ";" decoder "${decoder}")
  list(GET decoder 0 name)
  list(GET decoder 1 file)
  string(REGEX MATCHALL "-- ${name}: [^\n]*" said "${out}")
  list(LENGTH said lines)
  if(NOT lines EQUAL 1 OR NOT said MATCHES "Debian's source package, from .*${file}")
    message(FATAL_ERROR "configure did not say once where ${name}'s source comes from:\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${UNSHARE} -n ${CMAKE_COMMAND} --build ${WORK} --target bmp2vantoro -j 4
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build without a network failed:\n${err}")
endif()
file(REMOVE_RECURSE ${WORK})
