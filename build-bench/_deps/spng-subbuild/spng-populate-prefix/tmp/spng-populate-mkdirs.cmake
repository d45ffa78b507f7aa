# Distributed under the OSI-approved BSD 3-Clause License.  See accompanying
# file Copyright.txt or https://cmake.org/licensing for details.

cmake_minimum_required(VERSION 3.5)

file(MAKE_DIRECTORY
  "/tmp/wt-map2/build-bench/_deps/spng-src"
  "/tmp/wt-map2/build-bench/_deps/spng-build"
  "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix"
  "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix/tmp"
  "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix/src/spng-populate-stamp"
  "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix/src"
  "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix/src/spng-populate-stamp"
)

set(configSubDirs )
foreach(subDir IN LISTS configSubDirs)
    file(MAKE_DIRECTORY "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix/src/spng-populate-stamp/${subDir}")
endforeach()
if(cfgdir)
  file(MAKE_DIRECTORY "/tmp/wt-map2/build-bench/_deps/spng-subbuild/spng-populate-prefix/src/spng-populate-stamp${cfgdir}") # cfgdir has leading slash
endif()
