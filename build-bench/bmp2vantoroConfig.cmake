# find_package(bmp2vantoro CONFIG) gives the converter as the imported
# executable bmp2vantoro::bmp2vantoro and the function bmp2vantoro_add_images.
# The converter runs on the build host: in a cross build whose toolchain file
# searches packages in the sysroot only, point bmp2vantoro_DIR at this folder
# or call find_package(bmp2vantoro CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH).

####### Expanded from @PACKAGE_INIT@ by configure_package_config_file() #######
####### Any changes to this file will be overwritten by the next CMake run ####
####### The input file was bmp2vantoroConfig.cmake.in                            ########

get_filename_component(PACKAGE_PREFIX_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../" ABSOLUTE)

macro(set_and_check _var _file)
  set(${_var} "${_file}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "File or directory ${_file} referenced by variable ${_var} does not exist !")
  endif()
endmacro()

macro(check_required_components _NAME)
  foreach(comp ${${_NAME}_FIND_COMPONENTS})
    if(NOT ${_NAME}_${comp}_FOUND)
      if(${_NAME}_FIND_REQUIRED_${comp})
        set(${_NAME}_FOUND FALSE)
      endif()
    endif()
  endforeach()
endmacro()

####################################################################################

include("${CMAKE_CURRENT_LIST_DIR}/bmp2vantoroTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/bmp2vantoroFunctions.cmake")
check_required_components(bmp2vantoro)
