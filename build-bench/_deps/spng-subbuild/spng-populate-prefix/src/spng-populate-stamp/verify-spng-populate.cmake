# Distributed under the OSI-approved BSD 3-Clause License.  See accompanying
# file Copyright.txt or https://cmake.org/licensing for details.

cmake_minimum_required(VERSION 3.5)

if("/root/.cache/bmp2vantoro/libspng_0.7.3.orig.tar.gz" STREQUAL "")
  message(FATAL_ERROR "LOCAL can't be empty")
endif()

if(NOT EXISTS "/root/.cache/bmp2vantoro/libspng_0.7.3.orig.tar.gz")
  message(FATAL_ERROR "File not found: /root/.cache/bmp2vantoro/libspng_0.7.3.orig.tar.gz")
endif()

if("SHA256" STREQUAL "")
  message(WARNING "File will not be verified since no URL_HASH specified")
  return()
endif()

if("a50cadbe808ffda1a7fab17d145f52a23b163f34b3eb3696c7ecb5a52340fc1d" STREQUAL "")
  message(FATAL_ERROR "EXPECT_VALUE can't be empty")
endif()

message(STATUS "verifying file...
     file='/root/.cache/bmp2vantoro/libspng_0.7.3.orig.tar.gz'")

file("SHA256" "/root/.cache/bmp2vantoro/libspng_0.7.3.orig.tar.gz" actual_value)

if(NOT "${actual_value}" STREQUAL "a50cadbe808ffda1a7fab17d145f52a23b163f34b3eb3696c7ecb5a52340fc1d")
  message(FATAL_ERROR "error: SHA256 hash of
  /root/.cache/bmp2vantoro/libspng_0.7.3.orig.tar.gz
does not match expected value
  expected: 'a50cadbe808ffda1a7fab17d145f52a23b163f34b3eb3696c7ecb5a52340fc1d'
    actual: '${actual_value}'
")
endif()

message(STATUS "verifying file... done")
