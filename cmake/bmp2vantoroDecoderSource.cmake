# Where the image decoders' sources come from: Debian's source packages of
# libspng 0.7.3, libjpeg-turbo 2.1.5, giflib 5.2.1 and libwebp 1.2.4 (the
# releases Debian 12 ships, with Debian's patches), whose files
# bmp2vantoroDecoderSources.txt lists, kept in a cache folder of the user's
# that every build of every clone looks in: $BMP2VANTORO_CACHE, else
# $XDG_CACHE_HOME/bmp2vantoro, else ~/.cache/bmp2vantoro. A configure that
# finds one missing fetches them there with `.ci/install-deps source` (as the
# user, without sudo), unless BMP2VANTORO_FETCH_DECODER_SOURCE is OFF; a
# build that has a decoder's unpacked (and patched) source elsewhere names it
# with -DFETCHCONTENT_SOURCE_DIR_<SPNG|JPEG|GIF|WEBP>=<folder>.
set(_bmp2vantoro_decoder_table "${CMAKE_CURRENT_LIST_DIR}/bmp2vantoroDecoderSources.txt")
set(_bmp2vantoro_cmake_dir "${CMAKE_CURRENT_LIST_DIR}")
option(BMP2VANTORO_FETCH_DECODER_SOURCE "Fetch the decoders' sources into the cache when one is missing" ON)

# The table's lines for `decoder` (all with no decoder given), as
# "file;sha256" pairs joined with "|".
function(_bmp2vantoro_decoder_files out decoder)
  file(STRINGS "${_bmp2vantoro_decoder_table}" lines REGEX "^[a-z]")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 2 file)
    list(GET fields 3 sha)
    if(decoder STREQUAL "" OR decoder STREQUAL name)
      list(APPEND found "${file}|${sha}|${name}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The cache folder, with every decoder's files that no FETCHCONTENT_SOURCE_DIR
# replaces, fetched there when one is missing; a configure error that says
# what to do when they cannot be had.
function(bmp2vantoro_decoder_cache out)
  if(BMP2VANTORO_DECODER_CACHE)
    set(cache "${BMP2VANTORO_DECODER_CACHE}")
  elseif(DEFINED ENV{BMP2VANTORO_CACHE})
    set(cache "$ENV{BMP2VANTORO_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(cache "$ENV{XDG_CACHE_HOME}/bmp2vantoro")
  else()
    set(cache "$ENV{HOME}/.cache/bmp2vantoro")
  endif()
  get_filename_component(cache "${cache}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  set(setup "${_bmp2vantoro_cmake_dir}/../.ci/install-deps")
  get_filename_component(setup "${setup}" ABSOLUTE)
  find_program(BMP2VANTORO_APT_GET apt-get)
  find_program(BMP2VANTORO_BASH bash)
  mark_as_advanced(BMP2VANTORO_APT_GET BMP2VANTORO_BASH)
  set(have_apt FALSE)
  if(EXISTS "${BMP2VANTORO_APT_GET}" AND EXISTS "${BMP2VANTORO_BASH}")
    set(have_apt TRUE)
  endif()
  _bmp2vantoro_missing_sources(missing "${cache}")
  set(fetched "")
  if(missing AND BMP2VANTORO_FETCH_DECODER_SOURCE AND have_apt)
    message(STATUS "Image decoders: fetching Debian's source packages into ${cache}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "BMP2VANTORO_CACHE=${cache}" ${BMP2VANTORO_BASH} ${setup} source
                    RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT rc EQUAL 0)
      set(fetched " Fetching them failed:\n${said}")
    endif()
    _bmp2vantoro_missing_sources(missing "${cache}")
  endif()
  if(missing)
    set(folder "-DFETCHCONTENT_SOURCE_DIR_<SPNG|JPEG|GIF|WEBP>=<folder> with a decoder's unpacked, patched source")
    if(have_apt)
      set(todo "Run\n  BMP2VANTORO_CACHE=${cache} bash ${setup} source\nthen configure again, or configure with ${folder}.")
    else()
      set(todo "This machine has no Debian package client to fetch them: configure with ${folder}.")
    endif()
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "The image decoders' source files ${missing} are missing.${fetched}\n${todo}")
  endif()
  set(${out} "${cache}" PARENT_SCOPE)
endfunction()

# The absolute paths of the files missing from `cache`, of the decoders no
# FETCHCONTENT_SOURCE_DIR replaces.
function(_bmp2vantoro_missing_sources out cache)
  _bmp2vantoro_decoder_files(entries "")
  set(missing "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 2 name)
    string(TOUPPER "${name}" name)
    if(NOT FETCHCONTENT_SOURCE_DIR_${name} AND NOT EXISTS "${cache}/${file}")
      list(APPEND missing "${cache}/${file}")
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# The files of the cache a build of the decoders reads.
function(bmp2vantoro_decoder_inputs out cache)
  _bmp2vantoro_decoder_files(entries "")
  set(files "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 2 name)
    string(TOUPPER "${name}" name)
    if(NOT FETCHCONTENT_SOURCE_DIR_${name})
      list(APPEND files "${cache}/${file}")
    endif()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Decoder `name` unpacked from the cache (its tarball checked), with
# Debian's patches applied when it has a debian tarball, or taken from its
# FETCHCONTENT_SOURCE_DIR folder; `<name>_SOURCE_DIR` names the source.
macro(bmp2vantoro_decoder_source name label cache)
  string(TOUPPER "${name}" _bmp2vantoro_upper)
  _bmp2vantoro_decoder_files(_bmp2vantoro_entries ${name})
  list(GET _bmp2vantoro_entries 0 _bmp2vantoro_orig)
  string(REPLACE "|" ";" _bmp2vantoro_orig "${_bmp2vantoro_orig}")
  list(GET _bmp2vantoro_orig 0 _bmp2vantoro_orig_file)
  list(GET _bmp2vantoro_orig 1 _bmp2vantoro_orig_sha)
  if(FETCHCONTENT_SOURCE_DIR_${_bmp2vantoro_upper})
    message(STATUS "${label}: the source in ${FETCHCONTENT_SOURCE_DIR_${_bmp2vantoro_upper}}")
    FetchContent_Declare(${name} URL ${_bmp2vantoro_orig_file} SOURCE_SUBDIR none) # never fetched: the folder is used
  else()
    set(_bmp2vantoro_patch "")
    list(LENGTH _bmp2vantoro_entries _bmp2vantoro_count)
    if(_bmp2vantoro_count GREATER 1)
      list(GET _bmp2vantoro_entries 1 _bmp2vantoro_debian)
      string(REPLACE "|" ";" _bmp2vantoro_debian "${_bmp2vantoro_debian}")
      list(GET _bmp2vantoro_debian 0 _bmp2vantoro_debian_file)
      list(GET _bmp2vantoro_debian 1 _bmp2vantoro_debian_sha)
      find_program(BMP2VANTORO_PATCH patch)
      find_program(BMP2VANTORO_GIT git)
      mark_as_advanced(BMP2VANTORO_PATCH BMP2VANTORO_GIT)
      set(_bmp2vantoro_patch PATCH_COMMAND ${CMAKE_COMMAND} "-DDEBIAN_TARBALL=${cache}/${_bmp2vantoro_debian_file}"
          -DSHA256=${_bmp2vantoro_debian_sha} "-DPATCH=${BMP2VANTORO_PATCH}" "-DGIT=${BMP2VANTORO_GIT}"
          -P ${_bmp2vantoro_cmake_dir}/bmp2vantoroDebianPatches.cmake)
      message(STATUS "${label}: Debian's source package, from ${cache}/${_bmp2vantoro_orig_file} and ${_bmp2vantoro_debian_file}")
    else()
      message(STATUS "${label}: Debian's source package, from ${cache}/${_bmp2vantoro_orig_file}")
    endif()
    # The files are on this machine: no configure reaches the network.
    FetchContent_Declare(${name}
      URL "${cache}/${_bmp2vantoro_orig_file}"
      URL_HASH SHA256=${_bmp2vantoro_orig_sha}
      ${_bmp2vantoro_patch}
      SOURCE_SUBDIR none) # the source is unpacked, not added: its targets are the converter's own
  endif()
  FetchContent_MakeAvailable(${name})
endmacro()
