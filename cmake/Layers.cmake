# framehaul_layer(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...])
#
# One static library per folder of src/. Its headers are reachable as "<name>/x.h" only by
# targets that link it: the include directory holds a single link named after the folder, so
# including a header of a layer one may not use fails to compile.
function(framehaul_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target fh_${name})
  add_library(${target} STATIC ${L_SOURCES})
  set(inc ${CMAKE_CURRENT_BINARY_DIR}/include)
  file(MAKE_DIRECTORY ${inc})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${inc})
  target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  framehaul_warnings(${target})
endfunction()
