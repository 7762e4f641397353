# cmake -DIN=file -DOUT=file [-DOLD=text -DNEW=text] -P WindowsText.cmake
#
# Writes the text file IN as a text file for Windows users, its lines ended by CR LF; with OLD, the
# end of a line OLD, which must be there, becomes NEW.
cmake_minimum_required(VERSION 3.25)

file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
if(OLD)
  string(REPLACE "${OLD}\n" "${NEW}\n" changed "${text}")
  if(changed STREQUAL text)
    message(FATAL_ERROR "${IN} has no line that ends \"${OLD}\"")
  endif()
  set(text "${changed}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
