# SPDX-License-Identifier: MIT
# Fails unless the dynamic section of PROGRAM names libc.so.6 and no other
# library: the programs must run on the C library alone.
#   cmake -DREADELF=... -DPROGRAM=... -P check_needed.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  list(APPEND needed ${library})
endforeach()
if(NOT needed STREQUAL "libc.so.6")
  message(FATAL_ERROR "${PROGRAM} needs [${needed}] at run time; only libc.so.6 is allowed")
endif()
message(STATUS "${PROGRAM} needs libc.so.6 alone")
