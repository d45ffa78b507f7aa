# The image decoders, each compiled into a static library of its own from
# its Debian source (bmp2vantoroDecoderSource.cmake), with its own options:
# the warnings a parent project asks of its own code (-Wconversion -Werror,
# say) are not asked of them. Only the decoding half of each is compiled.
include(FetchContent)
include(${CMAKE_CURRENT_LIST_DIR}/bmp2vantoroDecoderSource.cmake)
set(BMP2VANTORO_DECODER_CACHE "" CACHE PATH "The folder of the decoders' sources (the host build of a cross build)")
mark_as_advanced(BMP2VANTORO_DECODER_CACHE)
bmp2vantoro_decoder_cache(_bmp2vantoro_cache)

function(_bmp2vantoro_decoder_library target)
  add_library(${target} STATIC ${ARGN})
  target_compile_options(${target} PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)
  if(MSVC)
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS _CRT_NONSTDC_NO_DEPRECATE)
  endif()
endfunction()

# PNG: libspng, on zlib.
bmp2vantoro_decoder_source(spng "libspng 0.7.3" "${_bmp2vantoro_cache}")
if(BMP2VANTORO_STATIC_RUNTIME AND NOT MSVC)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB)
if(NOT ZLIB_FOUND AND BMP2VANTORO_INSTALL_TEST_DEPS)
  # The test build installs what it lacks (tests/CMakeLists.txt); zlib is
  # the program's own need, so it is asked for here, first.
  message(STATUS "zlib not found: installing what the build lacks with .ci/install-deps test")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/.ci/install-deps test)
endif()
find_package(ZLIB REQUIRED)
_bmp2vantoro_decoder_library(bmp2vantoro_spng ${spng_SOURCE_DIR}/spng/spng.c)
target_compile_definitions(bmp2vantoro_spng PUBLIC SPNG_STATIC)
target_include_directories(bmp2vantoro_spng SYSTEM PUBLIC ${spng_SOURCE_DIR}/spng)
target_link_libraries(bmp2vantoro_spng PUBLIC ZLIB::ZLIB)
if(NOT MSVC)
  target_link_libraries(bmp2vantoro_spng PRIVATE m)
endif()

# JPEG: libjpeg-turbo's decompressor, in C (no SIMD, so no assembler is
# needed), with the configuration headers its own build would write.
bmp2vantoro_decoder_source(jpeg "libjpeg-turbo 2.1.5" "${_bmp2vantoro_cache}")
set(_jpeg_config ${CMAKE_CURRENT_BINARY_DIR}/jpeg-config)
set(JPEG_LIB_VERSION 62)
set(VERSION 2.1.5)
set(LIBJPEG_TURBO_VERSION_NUMBER 2001005)
set(D_ARITH_CODING_SUPPORTED 1)
set(MEM_SRCDST_SUPPORTED 1)
set(BITS_IN_JSAMPLE 8)
set(BUILD "Debian")
set(INLINE "inline")
set(THREAD_LOCAL "")
set(SIZE_T ${CMAKE_SIZEOF_VOID_P})
set(COPYRIGHT_YEAR "1991-2023")
set(CMAKE_PROJECT_NAME libjpeg-turbo)
foreach(header jconfig jconfigint jversion)
  configure_file(${jpeg_SOURCE_DIR}/${header}.h.in ${_jpeg_config}/${header}.h)
endforeach()
unset(CMAKE_PROJECT_NAME)
set(_jpeg_files jcomapi jdapimin jdapistd jdatasrc jdcoefct jdcolor jddctmgr jdhuff jdicc jdinput jdmainct jdmarker
    jdmaster jdmerge jdphuff jdpostct jdsample jdtrans jerror jidctflt jidctfst jidctint jidctred jquant1 jquant2 jutils
    jmemmgr jmemnobs jaricom jdarith jsimd_none)
list(TRANSFORM _jpeg_files PREPEND ${jpeg_SOURCE_DIR}/)
list(TRANSFORM _jpeg_files APPEND .c)
_bmp2vantoro_decoder_library(bmp2vantoro_jpeg ${_jpeg_files})
target_include_directories(bmp2vantoro_jpeg SYSTEM PUBLIC ${jpeg_SOURCE_DIR} ${_jpeg_config})

# GIF: giflib's decoder.
bmp2vantoro_decoder_source(gif "giflib 5.2.1" "${_bmp2vantoro_cache}")
_bmp2vantoro_decoder_library(bmp2vantoro_gif ${gif_SOURCE_DIR}/dgif_lib.c ${gif_SOURCE_DIR}/gifalloc.c
  ${gif_SOURCE_DIR}/gif_err.c ${gif_SOURCE_DIR}/openbsd-reallocarray.c)
target_include_directories(bmp2vantoro_gif SYSTEM PUBLIC ${gif_SOURCE_DIR})

# WebP: libwebp's decoder and its demuxer (for animations); each processor's
# variants of the decoding routines, which compile to nothing elsewhere.
bmp2vantoro_decoder_source(webp "libwebp 1.2.4" "${_bmp2vantoro_cache}")
file(GLOB _webp_files ${webp_SOURCE_DIR}/src/dec/*.c ${webp_SOURCE_DIR}/src/demux/*.c
  ${webp_SOURCE_DIR}/src/dsp/alpha_processing*.c ${webp_SOURCE_DIR}/src/dsp/cpu.c ${webp_SOURCE_DIR}/src/dsp/dec*.c
  ${webp_SOURCE_DIR}/src/dsp/filters*.c ${webp_SOURCE_DIR}/src/dsp/lossless*.c ${webp_SOURCE_DIR}/src/dsp/rescaler*.c
  ${webp_SOURCE_DIR}/src/dsp/upsampling*.c ${webp_SOURCE_DIR}/src/dsp/yuv*.c)
list(FILTER _webp_files EXCLUDE REGEX "lossless_enc")
foreach(util bit_reader color_cache filters huffman quant_levels_dec random rescaler thread)
  list(APPEND _webp_files ${webp_SOURCE_DIR}/src/utils/${util}_utils.c)
endforeach()
list(APPEND _webp_files ${webp_SOURCE_DIR}/src/utils/utils.c)
_bmp2vantoro_decoder_library(bmp2vantoro_webp ${_webp_files})
target_include_directories(bmp2vantoro_webp PRIVATE ${webp_SOURCE_DIR})
target_include_directories(bmp2vantoro_webp SYSTEM PUBLIC ${webp_SOURCE_DIR}/src)
if(NOT MSVC)
  target_link_libraries(bmp2vantoro_webp PRIVATE m)
endif()
set(bmp2vantoro_decoder_libraries bmp2vantoro_spng bmp2vantoro_jpeg bmp2vantoro_gif bmp2vantoro_webp)
