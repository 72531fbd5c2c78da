# zlib, libzip (from Debian's source package, with our patches) and
# GoogleTest for the current target.

# --- zlib --------------------------------------------------------------------
if(WIN32)
  # Prefer the static archive so that no zlib DLL is needed at run time.
  find_library(ZLIB_LIBRARY NAMES libz.a z REQUIRED)
endif()
find_package(ZLIB REQUIRED)

# --- libzip ------------------------------------------------------------------
set(ADDON_LIBZIP_PRISTINE ${PROJECT_SOURCE_DIR}/third_party/libzip-src)
if(NOT EXISTS ${ADDON_LIBZIP_PRISTINE}/CMakeLists.txt)
  message(FATAL_ERROR "libzip sources missing: run scripts/bootstrap first")
endif()
file(GLOB ADDON_LIBZIP_PATCHES ${PROJECT_SOURCE_DIR}/cmake/patches/libzip-*.patch)
list(SORT ADDON_LIBZIP_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ADDON_LIBZIP_PATCHES} ${PROJECT_SOURCE_DIR}/cmake/patches)

# The patched copy is rebuilt whenever the set of patches or their contents
# change; the pristine tree is never touched.
set(_stamp_text "")
foreach(_p IN LISTS ADDON_LIBZIP_PATCHES)
  file(SHA256 ${_p} _h)
  string(APPEND _stamp_text "${_p}=${_h}\n")
endforeach()
set(ADDON_LIBZIP_DIR ${CMAKE_BINARY_DIR}/_deps/libzip-src)
set(_stamp_file ${CMAKE_BINARY_DIR}/_deps/libzip.stamp)
set(_old_stamp "<none>")
if(EXISTS ${_stamp_file})
  file(READ ${_stamp_file} _old_stamp)
endif()
if(NOT _old_stamp STREQUAL _stamp_text OR NOT EXISTS ${ADDON_LIBZIP_DIR})
  list(LENGTH ADDON_LIBZIP_PATCHES _count)
  message(STATUS "Preparing libzip sources with ${_count} patch file(s)")
  file(REMOVE_RECURSE ${ADDON_LIBZIP_DIR})
  # Copied from the real folder: third_party/libzip-src may be a symbolic
  # link, which file(COPY) would copy as a link, and the patches would then
  # change the shared pristine tree.
  file(REAL_PATH ${ADDON_LIBZIP_PRISTINE} _pristine_real)
  file(COPY ${_pristine_real}/ DESTINATION ${ADDON_LIBZIP_DIR}
       PATTERN debian EXCLUDE PATTERN .pc EXCLUDE)
  foreach(_p IN LISTS ADDON_LIBZIP_PATCHES)
    execute_process(COMMAND patch -p1 --forward --batch -i ${_p}
                    WORKING_DIRECTORY ${ADDON_LIBZIP_DIR}
                    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "patch ${_p} does not apply to libzip:\n${_out}")
    endif()
  endforeach()
  file(WRITE ${_stamp_file} "${_stamp_text}")
endif()

function(addon_force_option name value)
  set(${name} ${value} CACHE BOOL "" FORCE)
endfunction()
addon_force_option(BUILD_SHARED_LIBS OFF)
addon_force_option(LIBZIP_DO_INSTALL OFF)
addon_force_option(BUILD_TOOLS OFF)
addon_force_option(BUILD_REGRESS OFF)
addon_force_option(BUILD_EXAMPLES OFF)
addon_force_option(BUILD_DOC OFF)
addon_force_option(ENABLE_COMMONCRYPTO OFF)
addon_force_option(ENABLE_GNUTLS OFF)
addon_force_option(ENABLE_MBEDTLS OFF)
addon_force_option(ENABLE_BZIP2 OFF)
addon_force_option(ENABLE_LZMA OFF)
if(WIN32)
  addon_force_option(ENABLE_OPENSSL OFF)
  addon_force_option(ENABLE_WINDOWS_CRYPTO ON)
else()
  addon_force_option(ENABLE_OPENSSL ON)
  addon_force_option(ENABLE_WINDOWS_CRYPTO OFF)
endif()
set(_saved_c_flags "${CMAKE_C_FLAGS}")
string(APPEND CMAKE_C_FLAGS " -w")
add_subdirectory(${ADDON_LIBZIP_DIR} ${CMAKE_BINARY_DIR}/_deps/libzip-build EXCLUDE_FROM_ALL)
set(CMAKE_C_FLAGS "${_saved_c_flags}")
# The add-on's own crypto module (crypto/: SHA-1, HMAC-SHA1 and PBKDF2, AES),
# which the patched crypto backends call, is compiled into the zip target
# itself (libzip exports that target, which a library of ours would have to
# join). Optimised in every configuration: the key derivation of every AES
# entry runs through it, also in the debugging builds' tests.
set(ADDON_CRYPTO_SOURCES
  ${PROJECT_SOURCE_DIR}/crypto/CpuFeatures.c ${PROJECT_SOURCE_DIR}/crypto/Sha1.c
  ${PROJECT_SOURCE_DIR}/crypto/Pbkdf2.c ${PROJECT_SOURCE_DIR}/crypto/Aes.c)
target_sources(zip PRIVATE ${ADDON_CRYPTO_SOURCES})
target_include_directories(zip PRIVATE ${PROJECT_SOURCE_DIR}/crypto)
set_source_files_properties(${ADDON_CRYPTO_SOURCES} TARGET_DIRECTORY zip PROPERTIES COMPILE_OPTIONS "-O2")

# --- GoogleTest ---------------------------------------------------------------
if(ADDON_BUILD_TESTS)
  if(WIN32)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
    # googletest 1.12 defines the GTest:: aliases itself.
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
