# The modules' libraries and the checks that keep them in their layers.
#
# namlst_module(NAME SOURCES src... [USES module...] [PRIVATE header...]) makes the static library
# namlst_NAME from the sources, linked to the libraries of the modules it USES and nothing else. It
# also links a small program from every object of the library and those libraries alone, so that a
# call into a module the library may not use is an undefined reference, and the build fails there.
# The PRIVATE headers are the module's own: no other module may include them.
#
# namlst_check_layers() adds a build step that reads the includes of every module's sources (in its
# folder and the folders below) and fails on one that names a module the including module may not
# use, or another module's private header.

set(NAMLST_LAYER_DIR ${CMAKE_CURRENT_LIST_DIR})

function(namlst_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;PRIVATE")
  add_library(namlst_${name} STATIC ${arg_SOURCES})
  target_include_directories(namlst_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(dep IN LISTS arg_USES)
    target_link_libraries(namlst_${name} PUBLIC namlst_${dep})
  endforeach()
  add_executable(namlst_layer_${name} ${NAMLST_LAYER_DIR}/layer_main.cpp)
  target_link_libraries(namlst_layer_${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,namlst_${name}>")
  set_property(GLOBAL APPEND PROPERTY NAMLST_MODULES "${name}")
  set_property(GLOBAL PROPERTY NAMLST_USES_${name} "${arg_USES}")
  set_property(GLOBAL APPEND PROPERTY NAMLST_MODULE_SOURCES ${arg_SOURCES})
  set_property(GLOBAL APPEND PROPERTY NAMLST_PRIVATE_HEADERS ${arg_PRIVATE})
endfunction()

function(namlst_check_layers)
  get_property(modules GLOBAL PROPERTY NAMLST_MODULES)
  set(layers "")
  set(files "")
  foreach(m IN LISTS modules)
    get_property(uses GLOBAL PROPERTY NAMLST_USES_${m})
    string(REPLACE ";" "," uses "${uses}")
    list(APPEND layers "${m}:${uses}")
    file(GLOB_RECURSE own CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${m}/*.h
         ${PROJECT_SOURCE_DIR}/${m}/*.cpp)
    list(APPEND files ${own})
  endforeach()
  string(REPLACE ";" " " layers "${layers}")
  get_property(private GLOBAL PROPERTY NAMLST_PRIVATE_HEADERS)
  string(REPLACE ";" " " private "${private}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DLAYERS=${layers}"
            "-DPRIVATE=${private}" -P ${NAMLST_LAYER_DIR}/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${NAMLST_LAYER_DIR}/CheckIncludes.cmake
    COMMENT "Checking that includes stay in their layers"
    VERBATIM)
  add_custom_target(namlst_layers ALL DEPENDS ${stamp})
endfunction()
