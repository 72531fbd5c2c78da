# Delay-import libraries for the system libraries that Windows does not keep
# in its list of known libraries (KnownDLLs). The loader resolves a program's
# import table before the program's first instruction and, for a library
# that is not a known one, looks into the program's own folder first: a
# msimg32.dll planted beside setup.exe would run with the setup's rights.
# Linked through these libraries instead, such a library is loaded on the
# first call of one of its functions by the delay-load helper, whose hook
# (foundation/system/DllSearch.win.cpp) takes it from the system folder only.
#
# Each library here is made at configure time from MinGW's own import
# library of the same name (its named functions; ordinal-only entries are
# left out, so such a use would link to the ordinary import and the import
# check would refuse the program) and lies under the same name in
# ADDON_DELAY_IMPORT_DIR, which the system room puts first on every link
# line: each "-lversion" of ours or of a third-party library takes it.
set(ADDON_DELAY_LOADED comctl32 msimg32 version bcrypt)
# Not yet in the 32-bit build: its programs, linked so, end in their first
# call of a delay-loaded function when the loader puts them away from their
# preferred address (as Wine 10 under qemu does), which is still to be
# found; it keeps these four in its import table for now, and its import
# check names them (ADDON_STATIC_SYSTEM_IMPORTS).
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ADDON_STATIC_SYSTEM_IMPORTS comctl32.dll msimg32.dll version.dll bcrypt.dll)
  function(addon_link_delay_imports target)
  endfunction()
  return()
endif()
set(ADDON_STATIC_SYSTEM_IMPORTS "")
set(ADDON_DELAY_IMPORT_DIR ${CMAKE_BINARY_DIR}/delay-imports)

find_program(ADDON_NM ${ADDON_MINGW_TRIPLE}-nm REQUIRED)
find_program(ADDON_DLLTOOL ${ADDON_MINGW_TRIPLE}-dlltool REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_dlltool_machine -m i386:x86-64)
  # The C name of the helper's hook (32-bit names carry a leading "_").
  set(ADDON_DELAY_HOOK_SYMBOL __pfnDliNotifyHook2)
else()
  set(_dlltool_machine -m i386 -k)
  set(ADDON_DELAY_HOOK_SYMBOL ___pfnDliNotifyHook2)
endif()

file(MAKE_DIRECTORY ${ADDON_DELAY_IMPORT_DIR})
foreach(_name IN LISTS ADDON_DELAY_LOADED)
  set(_import /usr/${ADDON_MINGW_TRIPLE}/lib/lib${_name}.a)
  if(NOT EXISTS ${_import})
    message(FATAL_ERROR "MinGW's import library ${_import} is missing")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_import})
  execute_process(COMMAND ${ADDON_NM} ${_import} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ADDON_NM} ${_import} failed")
  endif()
  # One member of the import library per function: it imports by name when
  # it has a hint/name entry (.idata$6) beside its thunk (T) and pointer (I).
  string(REPLACE "\n" ";" _lines "${_symbols}")
  list(APPEND _lines "end-of-list.o:")
  set(_exports "")
  set(_by_name OFF)
  set(_thunk OFF)
  set(_function "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^.*\\.o:$")
      if(_by_name AND _thunk AND NOT _function STREQUAL "")
        string(APPEND _exports "  ${_function}\n")
      endif()
      set(_by_name OFF)
      set(_thunk OFF)
      set(_function "")
    elseif(_line MATCHES " i \\.idata\\$6$")
      set(_by_name ON)
    elseif(_line MATCHES " T [^ ]+$")
      set(_thunk ON)
    elseif(_line MATCHES " I __imp_(.+)$")
      set(_function ${CMAKE_MATCH_1})
      if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
        string(REGEX REPLACE "^_" "" _function "${_function}")
      endif()
    endif()
  endforeach()
  if(_exports STREQUAL "")
    message(FATAL_ERROR "no functions found in ${_import}")
  endif()
  set(_def ${ADDON_DELAY_IMPORT_DIR}/${_name}.def)
  file(WRITE ${_def}.new "LIBRARY ${_name}.dll\nEXPORTS\n${_exports}")
  set(_lib ${ADDON_DELAY_IMPORT_DIR}/lib${_name}.a)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${_def}.new ${_def} RESULT_VARIABLE _differs)
  if(_differs OR NOT EXISTS ${_lib})
    file(RENAME ${_def}.new ${_def})
    execute_process(COMMAND ${ADDON_DLLTOOL} ${_dlltool_machine} -d ${_def} -D ${_name}.dll -y ${_lib}
                    WORKING_DIRECTORY ${ADDON_DELAY_IMPORT_DIR} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${ADDON_DLLTOOL} could not make ${_lib}")
    endif()
  else()
    file(REMOVE ${_def}.new)
  endif()
endforeach()

# addon_link_delay_imports(<target>): every program that links <target>
# takes the delay-import libraries first and the helper's hook with them.
function(addon_link_delay_imports target)
  target_link_directories(${target} BEFORE INTERFACE ${ADDON_DELAY_IMPORT_DIR})
  target_link_options(${target} INTERFACE "LINKER:--undefined=${ADDON_DELAY_HOOK_SYMBOL}")
endfunction()
