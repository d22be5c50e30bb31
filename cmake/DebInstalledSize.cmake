# Run by cpack after it has made the .deb (CPACK_POST_BUILD_SCRIPTS): sets the
# control file's Installed-Size to what the package takes on disk. CPack counts
# a symlink as the size of the file it names, so the ten DOS names of the
# stand-in would count as ten more copies of it. The package is unpacked and
# packed again with dpkg-deb, its files, modes and md5sums as they were.
find_program(KORVO_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/installed-size-tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${KORVO_DPKG_DEB} --raw-extract ${deb} ${tree}
                  COMMAND_ERROR_IS_FATAL ANY)

  # The regular files' bytes, in KiB rounded up, as dpkg-gencontrol counts
  # them: each symlink, directory and file adds at least one KiB.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  set(kib 0)
  foreach(entry ${entries})
    string(FIND "${entry}/" "${tree}/DEBIAN/" at)
    if(at EQUAL 0)
      continue()
    endif()
    set(bytes 0)
    if(NOT IS_SYMLINK ${entry} AND NOT IS_DIRECTORY ${entry})
      file(SIZE ${entry} bytes)
    endif()
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    if(bytes EQUAL 0)
      math(EXPR kib "${kib} + 1")
    endif()
  endforeach()

  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${KORVO_DPKG_DEB} --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE}
                          --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
  message(STATUS "Installed-Size of ${deb}: ${kib} KiB")
endforeach()
