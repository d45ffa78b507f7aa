#----------------------------------------------------------------
# Generated CMake target import file for configuration "Release".
#----------------------------------------------------------------

# Commands may need to know the format version.
set(CMAKE_IMPORT_FILE_VERSION 1)

# Import target "bmp2vantoro::bmp2vantoro" for configuration "Release"
set_property(TARGET bmp2vantoro::bmp2vantoro APPEND PROPERTY IMPORTED_CONFIGURATIONS RELEASE)
set_target_properties(bmp2vantoro::bmp2vantoro PROPERTIES
  IMPORTED_LOCATION_RELEASE "${_IMPORT_PREFIX}/bin/bmp2vantoro"
  )

list(APPEND _cmake_import_check_targets bmp2vantoro::bmp2vantoro )
list(APPEND _cmake_import_check_files_for_bmp2vantoro::bmp2vantoro "${_IMPORT_PREFIX}/bin/bmp2vantoro" )

# Commands beyond this point should not need to know the version.
set(CMAKE_IMPORT_FILE_VERSION)
