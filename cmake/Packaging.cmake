# The Debian package (make package: cpack in the build directory), made from the
# install rules: korvo and korvo-view in /usr/bin, the stand-in program and its
# DOS names in /usr/lib/korvo, the manual pages in /usr/share/man/man1, the
# nightly job (below) and /usr/share/doc/korvo.

# The nightly job: the script in libexec/korvo, a systemd service and timer
# that stay disabled until the sysop enables them, and in the documentation a
# cron example and the example configuration the script reads.
set(korvo_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(korvo_doc share/doc/korvo)
install(PROGRAMS ${korvo_packaging}/korvo-nightly DESTINATION libexec/korvo)
install(FILES ${korvo_packaging}/korvo-nightly.service ${korvo_packaging}/korvo-nightly.timer
        DESTINATION lib/systemd/system)
install(FILES ${korvo_packaging}/copyright DESTINATION ${korvo_doc})
install(FILES ${korvo_packaging}/nightly.conf ${korvo_packaging}/korvo.cron
        DESTINATION ${korvo_doc}/examples)
# changelog.Debian.gz as Debian keeps it: gzip -9n, the same bytes every time.
find_program(KORVO_GZIP gzip)
if(KORVO_GZIP)
  set(korvo_changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${korvo_changelog}
    COMMAND ${KORVO_GZIP} -9n -c ${korvo_packaging}/changelog > ${korvo_changelog}
    DEPENDS ${korvo_packaging}/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(korvo_changelog ALL DEPENDS ${korvo_changelog})
  install(FILES ${korvo_changelog} DESTINATION ${korvo_doc})
endif()
set(KORVO_PACKAGE_MAINTAINER "Korvo maintainers <maintainers@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvo")
set(CPACK_PACKAGE_CONTACT "${KORVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "catalogue the FILE_ID.DIZ descriptions of a tree of BBS archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvo walks a directory tree of BBS-era archives (ZIP, LHA, ARJ, ARC, RAR,
ZOO, PAK, Hyper, AMGC, BSArc and self-extracting EXE files), takes each
archive's FILE_ID.DIZ and writes a list file: the totals of the run, then per
archive its path, name, size, date and description, as the DOS program of
that name wrote it, byte for byte.

korvo-view shows such a list on a terminal, as an HTML page or as JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# korvo_VERSION_ARCH.deb, the architecture dpkg's, known here so that the
# package test can name the file.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(deb_architecture)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps adds the shared libraries korvo and korvo-view load (the
# stand-in is static). Every format is read in process: no host archiver is
# needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A genuine DOS archiver of the user's own runs under DOSBox when it is installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)

# CPack counts each DOS name's symlink as a copy of the stand-in.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebInstalledSize.cmake)

include(CPack)
