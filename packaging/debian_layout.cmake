# SPDX-License-Identifier: MIT
# Run by CPack after the install into its staging tree, before the .deb is
# made: puts the documents where Debian wants them. The licence becomes
# the copyright file, the changelog and the manual pages are compressed
# with gzip -9n (no name, no time stamp, so that a rebuild is identical).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB doc_dirs LIST_DIRECTORIES true "${root}/usr/share/doc/d88cut" "${root}/*/usr/share/doc/d88cut")
foreach(doc IN LISTS doc_dirs)
  file(RENAME "${doc}/LICENSE" "${doc}/copyright")
  file(COPY_FILE "${CPACK_D88CUT_SOURCE_DIR}/packaging/changelog" "${doc}/changelog")
  execute_process(COMMAND gzip -9n "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB manual_pages "${root}/usr/share/man/man1/*.1" "${root}/*/usr/share/man/man1/*.1")
foreach(page IN LISTS manual_pages)
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
