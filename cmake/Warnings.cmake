# Warnings for our own targets: framehaul_warnings(<target>)
function(framehaul_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
  if(FRAMEHAUL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
