# Installs the build tree into a fresh prefix and expects exactly the program,
# its manual page (on Windows the page as text, and the README), its licence
# file and its CMake package there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
string(TOLOWER "${BUILD_TYPE}" config)
set(package share/cmake/bmp2vantoro)
set(package_files ${package}/bmp2vantoroConfig.cmake ${package}/bmp2vantoroConfigVersion.cmake
    ${package}/bmp2vantoroFunctions.cmake
    ${package}/bmp2vantoroTargets-${config}.cmake
    ${package}/bmp2vantoroTargets.cmake)
if(WINDOWS)
  set(expected README.md LICENSE.txt ${BINDIR}/bmp2vantoro.exe bmp2vantoro.txt ${package_files})
else()
  set(expected ${BINDIR}/bmp2vantoro ${MANDIR}/man1/bmp2vantoro.1 ${DOCDIR}/copyright ${package_files})
endif()
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
