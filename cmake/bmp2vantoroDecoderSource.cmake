# Where the PNG decoder's source comes from: libspng 0.7.3, Debian's source
# package of it (the release Debian's libspng-dev ships), kept in a cache
# folder of the user's that every build of every clone looks in:
# $BMP2VANTORO_CACHE, else $XDG_CACHE_HOME/bmp2vantoro, else
# ~/.cache/bmp2vantoro. A configure that finds it missing fetches it there
# with `.ci/install-deps source` (as the user, without sudo), unless
# BMP2VANTORO_FETCH_DECODER_SOURCE is OFF; a build that has the unpacked
# source elsewhere names it with -DFETCHCONTENT_SOURCE_DIR_SPNG=<folder>.
set(BMP2VANTORO_SPNG_TARBALL_NAME libspng_0.7.3.orig.tar.gz)
set(BMP2VANTORO_SPNG_SHA256 a50cadbe808ffda1a7fab17d145f52a23b163f34b3eb3696c7ecb5a52340fc1d)
option(BMP2VANTORO_FETCH_DECODER_SOURCE "Fetch the decoder's source into the cache when it is missing" ON)

# The tarball's absolute path in the cache, fetched there when missing; a
# configure error that says what to do when it cannot be had.
function(bmp2vantoro_decoder_tarball out)
  if(DEFINED ENV{BMP2VANTORO_CACHE})
    set(cache "$ENV{BMP2VANTORO_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(cache "$ENV{XDG_CACHE_HOME}/bmp2vantoro")
  else()
    set(cache "$ENV{HOME}/.cache/bmp2vantoro")
  endif()
  get_filename_component(cache "${cache}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  set(tarball "${cache}/${BMP2VANTORO_SPNG_TARBALL_NAME}")
  set(setup "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../.ci/install-deps")
  get_filename_component(setup "${setup}" ABSOLUTE)
  find_program(BMP2VANTORO_APT_GET apt-get)
  find_program(BMP2VANTORO_BASH bash)
  mark_as_advanced(BMP2VANTORO_APT_GET BMP2VANTORO_BASH)
  set(have_apt FALSE)
  if(EXISTS "${BMP2VANTORO_APT_GET}" AND EXISTS "${BMP2VANTORO_BASH}")
    set(have_apt TRUE)
  endif()
  set(fetched "")
  if(NOT EXISTS "${tarball}" AND BMP2VANTORO_FETCH_DECODER_SOURCE AND have_apt)
    message(STATUS "libspng 0.7.3: fetching Debian's source package into ${cache}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "BMP2VANTORO_CACHE=${cache}" ${BMP2VANTORO_BASH} ${setup} source
                    RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT rc EQUAL 0)
      set(fetched " Fetching it failed:\n${said}")
    endif()
  endif()
  if(NOT EXISTS "${tarball}")
    set(folder "-DFETCHCONTENT_SOURCE_DIR_SPNG=<folder> with libspng 0.7.3's unpacked source")
    if(have_apt)
      set(todo "Run\n  BMP2VANTORO_CACHE=${cache} bash ${setup} source\nthen configure again, or configure with ${folder}.")
    else()
      set(todo "This machine has no Debian package client to fetch it: configure with ${folder}.")
    endif()
    message(FATAL_ERROR "The PNG decoder's source, ${tarball}, is missing.${fetched}\n${todo}")
  endif()
  set(${out} "${tarball}" PARENT_SCOPE)
endfunction()
