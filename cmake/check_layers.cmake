# Run as a build step: cmake -DSRC=<src dir> -DSTAMP=<file> -P check_layers.cmake
# Fails when a file under SRC includes a project header of a later level than its own (see
# layers.cmake), and names every such include.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.hpp ${SRC}/*.cpp)
list(REMOVE_ITEM files main.cpp)  # the program itself sits above every layer
set(errors "")
foreach(file IN LISTS files)
  sondex_level_of(${file} level layer)
  if(level STREQUAL "")
    string(APPEND errors "  src/${file}: in no layer; place its folder in cmake/layers.cmake\n")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT EXISTS ${SRC}/${header})
      continue()  # not a project header (generated, or from a library)
    endif()
    sondex_level_of(${header} header_level header_layer)
    if(NOT header_level STREQUAL "" AND header_level GREATER level)
      list(GET SONDEX_LEVELS ${level} own)
      list(GET SONDEX_LEVELS ${header_level} other)
      string(APPEND errors
        "  src/${file} (${own}) includes ${header} (${other})\n")
    endif()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Includes that run up the layers (cmake/layers.cmake):\n${errors}")
endif()
file(TOUCH ${STAMP})
