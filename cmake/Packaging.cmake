# The manual page and shell completions (generated from the option table by tools/docgen), the
# install rules and the Debian package.
include(GNUInstallDirs)

set(FRAMEHAUL_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(FRAMEHAUL_DOC_FILES
  ${FRAMEHAUL_DOC_DIR}/framehaul.bash ${FRAMEHAUL_DOC_DIR}/_framehaul ${FRAMEHAUL_DOC_DIR}/framehaul.fish
  ${FRAMEHAUL_DOC_DIR}/framehaul.1 ${FRAMEHAUL_DOC_DIR}/framehaul.1.gz)
add_custom_command(
  OUTPUT ${FRAMEHAUL_DOC_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FRAMEHAUL_DOC_DIR}
  COMMAND docgen bash ${FRAMEHAUL_DOC_DIR}/framehaul.bash
  COMMAND docgen zsh ${FRAMEHAUL_DOC_DIR}/_framehaul
  COMMAND docgen fish ${FRAMEHAUL_DOC_DIR}/framehaul.fish
  COMMAND docgen man ${CMAKE_SOURCE_DIR}/doc/framehaul.1.in ${FRAMEHAUL_DOC_DIR}/framehaul.1
  COMMAND gzip -9 -n -k -f ${FRAMEHAUL_DOC_DIR}/framehaul.1
  DEPENDS docgen ${CMAKE_SOURCE_DIR}/doc/framehaul.1.in
  COMMENT "Generating the manual page and shell completions"
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${FRAMEHAUL_DOC_FILES})

# zsh looks in vendor-completions for files of the system's packages, in site-functions for
# files installed by hand (under /usr/local or a prefix of the user's choice).
if(FRAMEHAUL_PACKAGE_MANAGED OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(FRAMEHAUL_ZSH_COMPLETION_DIR ${zsh_default} CACHE STRING "Where the zsh completion is installed, under the prefix")

install(TARGETS framehaul RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${FRAMEHAUL_DOC_DIR}/framehaul.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${FRAMEHAUL_DOC_DIR}/framehaul.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME framehaul)
install(FILES ${FRAMEHAUL_DOC_DIR}/_framehaul DESTINATION ${FRAMEHAUL_ZSH_COMPLETION_DIR})
install(FILES ${FRAMEHAUL_DOC_DIR}/framehaul.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framehaul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "framehaul developers")
set(CPACK_PACKAGE_CONTACT "framehaul developers <framehaul@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upload astrophotography frame metadata to Corvane")
set(CPACK_PACKAGE_DESCRIPTION
  "framehaul reads the header of every FITS frame in a folder, groups the frames by
target, site and rig, writes catalogue names in their proper form and uploads one
metadata record per frame to the Corvane web service, checked against the user's
location and equipment records. The pixels never leave the machine. Records are
enriched from NINA sidecar files and from the program's own star measurement
(HFR, FWHM, eccentricity). It runs as a batch command or as a full-screen
terminal interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.example/framehaul")
# The Debian architecture of the build: the machine's own, or arm64 in a cross build.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# Depends is computed by dpkg-shlibdeps from the libraries the binary links (in a cross build,
# from the :arm64 libraries' own package data).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The browser login opens the login page through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
