# Warnings for our own targets: framehaul_warnings(<target>)
function(framehaul_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
  # g++ 12 at -O3 reports -Wrestrict on plain std::string concatenation (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(FRAMEHAUL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
