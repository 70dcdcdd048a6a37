# The libraries behind the platform seams, as four targets every layer names the same way:
#   platform::unicode   character classes, case and terminal widths (utf8proc on Linux; tables
#                       generated from the build machine's utf8proc on Windows)
#   platform::crypto    SHA-256 and random bytes (OpenSSL and getrandom; BCrypt)
#   platform::http      the HTTP client (libcurl; WinHTTP)
#   platform::sockets   the login's loopback listener (BSD sockets; Winsock)
# plus the header-only libraries. On Windows the build machine's header-only libraries are handed
# in one folder at a time, never its whole /usr/include.

add_library(platform_unicode INTERFACE)
add_library(platform_crypto INTERFACE)
add_library(platform_http INTERFACE)
add_library(platform_sockets INTERFACE)
add_library(platform::unicode ALIAS platform_unicode)
add_library(platform::crypto ALIAS platform_crypto)
add_library(platform::http ALIAS platform_http)
add_library(platform::sockets ALIAS platform_sockets)

find_package(Threads REQUIRED)

# The suffix of the source files that implement a seam for this system: x_posix.cpp or
# x_windows.cpp beside the portable x.h.
if(WIN32)
  set(FH_OS windows)
else()
  set(FH_OS posix)
endif()

if(NOT WIN32)
  function(framehaul_windows_program target)
  endfunction()
  find_package(PkgConfig REQUIRED)
  find_package(fmt 9 REQUIRED)
  find_package(tl-expected REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(CURL REQUIRED)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET GLOBAL libutf8proc)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  target_link_libraries(platform_unicode INTERFACE PkgConfig::UTF8PROC)
  target_link_libraries(platform_crypto INTERFACE OpenSSL::Crypto)
  target_link_libraries(platform_http INTERFACE CURL::libcurl)
  if(FRAMEHAUL_TESTS)
    # Built here only to be checked against utf8proc itself, on every code point.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_subdirectory(${PROJECT_SOURCE_DIR}/src/unicode_tables ${CMAKE_BINARY_DIR}/unicode_tables)
  endif()
  return()
endif()

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir fmt nlohmann tl)
  file(MAKE_DIRECTORY ${host_headers}/${dir}-include)
  file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir}-include/${dir} SYMBOLIC)
endforeach()
add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE ${host_headers}/fmt-include)
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS fmt_header_only)
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${host_headers}/nlohmann-include)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_headers)
add_library(tl_expected_headers INTERFACE)
target_include_directories(tl_expected_headers SYSTEM INTERFACE ${host_headers}/tl-include)
add_library(tl::expected ALIAS tl_expected_headers)

# The Unicode tables, generated from the build machine's utf8proc by src/unicode_tables.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_subdirectory(${PROJECT_SOURCE_DIR}/src/unicode_tables ${CMAKE_BINARY_DIR}/unicode_tables)
target_link_libraries(platform_unicode INTERFACE unicode_tables)
target_link_libraries(platform_crypto INTERFACE bcrypt)
target_link_libraries(platform_http INTERFACE winhttp)
target_link_libraries(platform_sockets INTERFACE ws2_32)

# Every program gets the manifest that makes UTF-8 its code page (argv, file names, the C
# library's narrow calls): framehaul_windows_program(<target>).
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/utf8.rc.in ${CMAKE_BINARY_DIR}/utf8.rc @ONLY)
set_property(SOURCE ${CMAKE_BINARY_DIR}/utf8.rc APPEND PROPERTY
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/framehaul.manifest)
function(framehaul_windows_program target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/utf8.rc)
endfunction()
