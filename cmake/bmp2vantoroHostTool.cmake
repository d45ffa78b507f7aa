# The converter built for the build host from this source tree, as its own
# project, for a cross-compiling build that added the tree: the imported
# executable bmp2vantoro::bmp2vantoro names it. The parent's configure finds
# the decoders' sources (fetching them when missing) and hands them on. The host
# build runs when the converter's own files change, and a build in which
# they have not prints nothing of it. The program goes to one folder
# whatever the generator's configurations (Ninja Multi-Config, Visual Studio,
# Xcode), and a make build shares its jobs with the host build.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/bmp2vantoroDecoderSource.cmake)
get_filename_component(_bmp2vantoro_tree "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_bmp2vantoro_host_dir ${CMAKE_CURRENT_BINARY_DIR}/host)
set(_bmp2vantoro_host_bin ${_bmp2vantoro_host_dir}/bin)
set(_bmp2vantoro_host_exe ${_bmp2vantoro_host_bin}/bmp2vantoro${CMAKE_HOST_EXECUTABLE_SUFFIX})
if(CMAKE_GENERATOR MATCHES "Make")
  set(_bmp2vantoro_host_build "$(MAKE)" bmp2vantoro)
else()
  set(_bmp2vantoro_host_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target bmp2vantoro --config Release)
endif()
set(_bmp2vantoro_host_args -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    -DBMP2VANTORO_HOST_OUTPUT_DIR=${_bmp2vantoro_host_bin})
# What the host program is made of: a change to any of these builds it again.
file(GLOB _bmp2vantoro_host_inputs ${_bmp2vantoro_tree}/CMakeLists.txt
     ${_bmp2vantoro_tree}/src/* ${_bmp2vantoro_tree}/cmake/*.cmake)
bmp2vantoro_decoder_cache(_bmp2vantoro_decoder_cache)
list(APPEND _bmp2vantoro_host_args -DBMP2VANTORO_DECODER_CACHE=${_bmp2vantoro_decoder_cache})
bmp2vantoro_decoder_inputs(_bmp2vantoro_decoder_files "${_bmp2vantoro_decoder_cache}")
list(APPEND _bmp2vantoro_host_inputs ${_bmp2vantoro_decoder_files})
foreach(_bmp2vantoro_decoder SPNG JPEG GIF WEBP)
  if(FETCHCONTENT_SOURCE_DIR_${_bmp2vantoro_decoder})
    list(APPEND _bmp2vantoro_host_args
         -DFETCHCONTENT_SOURCE_DIR_${_bmp2vantoro_decoder}=${FETCHCONTENT_SOURCE_DIR_${_bmp2vantoro_decoder}})
  endif()
endforeach()
ExternalProject_Add(bmp2vantoro_host
  SOURCE_DIR ${_bmp2vantoro_tree}
  BINARY_DIR ${_bmp2vantoro_host_dir}
  CMAKE_ARGS ${_bmp2vantoro_host_args}
  BUILD_COMMAND ${_bmp2vantoro_host_build}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_bmp2vantoro_host_exe}
  USES_TERMINAL_BUILD ON)
ExternalProject_Add_StepDependencies(bmp2vantoro_host build ${_bmp2vantoro_host_inputs})
add_executable(bmp2vantoro::bmp2vantoro IMPORTED GLOBAL)
set_target_properties(bmp2vantoro::bmp2vantoro PROPERTIES IMPORTED_LOCATION ${_bmp2vantoro_host_exe})
add_dependencies(bmp2vantoro::bmp2vantoro bmp2vantoro_host)
