# The converter built for the build host from this source tree, as its own
# project, for a cross-compiling build that added the tree: the imported
# executable bmp2vantoro::bmp2vantoro names it. Its sources are looked at on
# every build, so that a change to them rebuilds it. The program goes to one
# folder whatever the generator's configurations (Ninja Multi-Config, Visual
# Studio, Xcode), and a make build shares its jobs with the host build.
include(ExternalProject)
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
if(FETCHCONTENT_SOURCE_DIR_SPNG)
  list(APPEND _bmp2vantoro_host_args -DFETCHCONTENT_SOURCE_DIR_SPNG=${FETCHCONTENT_SOURCE_DIR_SPNG})
endif()
ExternalProject_Add(bmp2vantoro_host
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..
  BINARY_DIR ${_bmp2vantoro_host_dir}
  CMAKE_ARGS ${_bmp2vantoro_host_args}
  BUILD_COMMAND ${_bmp2vantoro_host_build}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_bmp2vantoro_host_exe}
  USES_TERMINAL_BUILD ON)
add_executable(bmp2vantoro::bmp2vantoro IMPORTED GLOBAL)
set_target_properties(bmp2vantoro::bmp2vantoro PROPERTIES IMPORTED_LOCATION ${_bmp2vantoro_host_exe})
add_dependencies(bmp2vantoro::bmp2vantoro bmp2vantoro_host)
