# SPDX-License-Identifier: MIT
# Wine makes its prefix on first use. Test processes started together race
# to make it, and one of them then fails with no output. So the build makes
# its prefix once, here at configure time, and waits until wine is done
# with it before anything runs in parallel.
if(NOT EXISTS ${D88CUT_WINE_PREFIX}/system.reg)
  message(STATUS "Making the wine prefix ${D88CUT_WINE_PREFIX}")
  execute_process(
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE wineboot_result)
  execute_process(
    COMMAND ${D88CUT_ENV} ${D88CUT_WINE_ENV} ${D88CUT_WINESERVER} --wait
    RESULT_VARIABLE wineserver_result)
  if(NOT wineboot_result EQUAL 0 OR NOT wineserver_result EQUAL 0
     OR NOT EXISTS ${D88CUT_WINE_PREFIX}/system.reg)
    message(FATAL_ERROR "wine could not make its prefix in ${D88CUT_WINE_PREFIX}")
  endif()
endif()

# Locales for wine to take its ANSI code page from: 1252 from en_US, 932
# from ja_JP. A fresh machine has generated neither, so they are made here
# from the sources of Debian's locales package, into the build tree.
set(D88CUT_WINE_LOCALES ${CMAKE_BINARY_DIR}/locales)
file(MAKE_DIRECTORY ${D88CUT_WINE_LOCALES})
foreach(locale en_US ja_JP)
  if(NOT EXISTS ${D88CUT_WINE_LOCALES}/${locale}.UTF-8/LC_CTYPE)
    execute_process(COMMAND localedef -i ${locale} -f UTF-8 ${D88CUT_WINE_LOCALES}/${locale}.UTF-8
                    RESULT_VARIABLE localedef_result OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT EXISTS ${D88CUT_WINE_LOCALES}/${locale}.UTF-8/LC_CTYPE)
    message(FATAL_ERROR "localedef could not make the ${locale}.UTF-8 locale (apt-get install locales)")
  endif()
endforeach()
