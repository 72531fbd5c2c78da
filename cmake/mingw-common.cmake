# The posix-thread MinGW compilers: GoogleTest needs std::mutex, which the
# win32-thread variants do not provide.
set(CMAKE_C_COMPILER ${ADDON_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ADDON_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ADDON_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ADDON_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No MinGW DLLs beside the programs. No link time in the PE header either:
# the same sources give the same bytes, whenever and wherever they are built.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
