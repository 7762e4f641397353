# cmake -DIN=file -DOUT=file [-DGROFF=groff] -P WindowsText.cmake
#
# Writes IN as a text file for Windows users, its lines ended by CR LF: as it is, or, with GROFF,
# the manual page IN rendered as plain text.
cmake_minimum_required(VERSION 3.25)

if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN} OUTPUT_VARIABLE text
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${GROFF} could not render ${IN}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
