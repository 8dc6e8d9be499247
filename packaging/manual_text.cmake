# SPDX-License-Identifier: MIT
# A manual page as a text file that Notepad shows: mandoc's UTF-8
# rendering without its overstrikes and tabs (col -bx, in a UTF-8 locale, or it
# drops the Japanese lines), then a byte order mark and CRLF line ends.
#   cmake -DMANDOC=mandoc -DCOL=col -DPAGE=man/d88cut.1 -DOUT=d88cut-manual.txt -P manual_text.cmake
execute_process(
  COMMAND ${MANDOC} -T utf8 ${PAGE}
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${COL} -bx
  OUTPUT_VARIABLE text
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${OUT} "${bom}${text}")
