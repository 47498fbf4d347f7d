# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)
# Refuses an include that crosses a folder boundary the wrong way. Run with
#   -DROOT=<talvane folder> -DFOLDER=<folder> -DALLOWED=<folders it may include, comma-separated> -DSTAMP=<file>
# A window folder may include core and ui; only app may include every folder. Includes are written from the
# talvane folder ("core/session.h") or by bare name within the same folder. A library of the project beside talvane
# whose headers are included with its folder name ("layout/print_layout.h") counts as a folder too, so it must be
# allowed like one.
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
file(GLOB_RECURSE sources "${ROOT}/${FOLDER}/*.h" "${ROOT}/${FOLDER}/*.cpp")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(violations "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "^(\\.\\./)+" "" header "${header}")
    string(FIND "${header}" "/" slash)
    if(slash EQUAL -1)
      continue()
    endif()
    string(SUBSTRING "${header}" 0 ${slash} target)
    if(target STREQUAL FOLDER)
      continue()
    endif()
    if(NOT IS_DIRECTORY "${ROOT}/${target}" AND NOT EXISTS "${ROOT}/../${target}/CMakeLists.txt")
      continue()
    endif()
    if(NOT target IN_LIST ALLOWED)
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      string(APPEND violations "\n  ${shown}: ${header} (${FOLDER} may include only: ${ALLOWED})")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Include across a folder boundary:${violations}")
endif()
file(TOUCH "${STAMP}")
