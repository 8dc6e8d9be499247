# SPDX-License-Identifier: MIT
# What an install puts in place: the three programs and their documents. On
# Windows everything sits in one folder, as the zip is unpacked; elsewhere
# the usual tree of GNUInstallDirs. Tests, fuzzers and bench tools are not
# installed.
if(WIN32)
  install(TARGETS d88cut d88ls d88merge RUNTIME DESTINATION .)
  # Notepad and the console both want CRLF line ends.
  # A README written for Windows users; the Japanese lines in it are
  # UTF-8, marked so by a byte order mark as the manuals are: an editor
  # that would fall back to the ANSI code page then reads them right.
  string(ASCII 239 187 191 bom)
  foreach(text "packaging/README-windows.txt:README.txt" "LICENSE:LICENSE.txt")
    string(REPLACE ":" ";" names ${text})
    list(GET names 0 source)
    list(GET names 1 target)
    configure_file(${PROJECT_SOURCE_DIR}/${source} ${target}.lf @ONLY NEWLINE_STYLE LF)
    file(READ ${CMAKE_BINARY_DIR}/${target}.lf content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_BINARY_DIR}/${target} "${bom}${content}")
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
  # The manual pages as text, which Windows has no reader for otherwise.
  find_program(D88CUT_MANDOC mandoc)
  find_program(D88CUT_COL col)
  if(D88CUT_MANDOC AND D88CUT_COL)
    set(manuals)
    foreach(program d88cut d88ls d88merge)
      set(manual ${CMAKE_BINARY_DIR}/${program}-manual.txt)
      add_custom_command(OUTPUT ${manual}
        COMMAND ${CMAKE_COMMAND} -DMANDOC=${D88CUT_MANDOC} -DCOL=${D88CUT_COL}
          -DPAGE=${PROJECT_SOURCE_DIR}/man/${program}.1 -DOUT=${manual}
          -P ${PROJECT_SOURCE_DIR}/packaging/manual_text.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 ${PROJECT_SOURCE_DIR}/packaging/manual_text.cmake
        COMMENT "Writing ${program}-manual.txt" VERBATIM)
      list(APPEND manuals ${manual})
    endforeach()
    add_custom_target(manual_texts ALL DEPENDS ${manuals})
    install(FILES ${manuals} DESTINATION .)
  else()
    message(STATUS "mandoc or col (bsdextrautils) is not installed: the zip will hold no manual pages")
  endif()
  # The page goes into the zip too. It is made by another build (the wasm
  # preset), so the install says plainly when it is missing instead of
  # leaving it out; without D88CUT_PAGE the zip has no page, and the
  # configuration says so.
  set(D88CUT_PAGE "" CACHE FILEPATH "d88cut.html of the wasm build, to install beside the programs")
  if(D88CUT_PAGE)
    message(STATUS "The zip takes the page from ${D88CUT_PAGE}: run `cmake --workflow --preset wasm` before cpack")
    install(CODE "
      if(NOT EXISTS \"${D88CUT_PAGE}\")
        message(FATAL_ERROR \"${D88CUT_PAGE} is missing: run cmake --workflow --preset wasm first, then cpack again\")
      endif()")
    install(FILES ${D88CUT_PAGE} DESTINATION .)
  else()
    message(STATUS "D88CUT_PAGE is not set: the zip will hold no page")
  endif()
else()
  include(GNUInstallDirs)
  install(TARGETS d88cut d88ls d88merge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/d88cut.1 man/d88ls.1 man/d88merge.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VENDOR "the d88cut authors")
set(CPACK_PACKAGE_CONTACT "The d88cut authors <d88cut@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut the sound drivers and data blocks out of a D88 disk image")
set(CPACK_PACKAGE_DESCRIPTION [=[d88cut reads a D88 floppy disk image, finds every disk in it that is
disk A of an X1 turbo program by the identification text at the end of
its track 0, sector 16, and copies twelve fixed runs of sectors from it
into files: OPMDRV, PSGDRV, MA000 to MA004 and MB000 to MB004. It never
writes to the image, and names every piece that could not be read in
full and every sector that was dumped with an error status.

d88ls shows what an image holds: its disks, their tracks and sector IDs,
sectors whose recording is not the ordinary one, and for disk A whether
each of the twelve pieces can be cut complete.

d88merge writes one D88 image from a dump (D88, raw 2D, HFE, HxC MFM),
keeping each sector's status, or from several dumps of the same disks,
taking each sector from a dump that read it good, and says which
sectors are still bad and which tracks to read again.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME d88cut-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  # Debian's layout of the documents: the licence as the copyright file,
  # compressed manual pages and changelog (packaging/debian_layout.cmake).
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_layout.cmake)
  set(CPACK_D88CUT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
endif()
include(CPack)
