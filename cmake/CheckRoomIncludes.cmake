# Refuses an include against the direction of the rooms.
#   cmake -DTARGET=<name> -DALLOWED=<rooms> -DROOMS=<all rooms> -DFILES=<files> -DSTAMP=<file>
#   (each list "|"-separated)
#         -P CheckRoomIncludes.cmake
# An include of the form "<room>/<header>" is allowed when <room> is one of
# ALLOWED; includes of other forms are not a room's business.
cmake_minimum_required(VERSION 3.25)
foreach(list ALLOWED ROOMS FILES)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()
set(_refused "")
foreach(file IN LISTS FILES)
  file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS _lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
      set(_room ${CMAKE_MATCH_1})
      if(_room IN_LIST ROOMS AND NOT _room IN_LIST ALLOWED)
        string(STRIP "${line}" line)
        string(APPEND _refused "${file}: ${line}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(_refused)
  string(REPLACE ";" ", " _allowed_text "${ALLOWED}")
  message(FATAL_ERROR "${TARGET} may include only the rooms ${_allowed_text}; against the direction:\n${_refused}")
endif()
file(TOUCH ${STAMP})
