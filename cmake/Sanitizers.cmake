# Applies the sanitizer chosen with FRAMEHAUL_SANITIZE to everything built in this tree.
if(FRAMEHAUL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(FRAMEHAUL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT FRAMEHAUL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "FRAMEHAUL_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(FRAMEHAUL_FUZZ)
  # Coverage feedback for every library the fuzz targets reach.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
