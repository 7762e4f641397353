# cmake -DSOURCE_DIR=dir "-DLAYERS=runtime: strutil:runtime ..." "-DPRIVATE=runtime/host.h ..."
#       -P CheckIncludes.cmake
#
# Each word of LAYERS is a module and, after the colon, the modules it may use (comma-separated);
# a module's sources are those in its folder and the folders below. Each word of PRIVATE is a
# header that only its own module may include. Fails, naming the file and the include, on every
# include in a module's sources of a header of another module that it may not use, or of another
# module's private header.
cmake_minimum_required(VERSION 3.25)

separate_arguments(layers UNIX_COMMAND "${LAYERS}")
separate_arguments(private UNIX_COMMAND "${PRIVATE}")
set(modules "")
foreach(entry IN LISTS layers)
  string(REGEX REPLACE ":.*" "" m "${entry}")
  list(APPEND modules ${m})
endforeach()
set(bad 0)
foreach(entry IN LISTS layers)
  string(REGEX REPLACE ":.*" "" m "${entry}")
  string(REGEX REPLACE "^[^:]*:" "" uses "${entry}")
  string(REPLACE "," ";" uses "${uses}")
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${m}/*.h ${SOURCE_DIR}/${m}/*.cpp)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" target "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
      if(NOT target STREQUAL m AND target IN_LIST modules AND NOT target IN_LIST uses)
        message(SEND_ERROR "${rel}: ${m}/ may not include ${target}/: ${line}")
        math(EXPR bad "${bad} + 1")
      elseif(NOT target STREQUAL m AND header IN_LIST private)
        message(SEND_ERROR "${rel}: ${header} is ${target}/'s own: ${line}")
        math(EXPR bad "${bad} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} include(s) climb or cross a layer")
endif()
