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
