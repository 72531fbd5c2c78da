# The add-on's identity: the values that the identity settings of the top
# CMakeLists.txt give, with everything that follows from them, written into
#   generated/AddonIdentity.h   the declarations of the char16_t constants
#                               (the same for every identity),
#   generated/AddonIdentity.cpp their definitions: the one translation unit
#                               that holds the identity's names,
#   generated/AddonIdentityResource.h  the ASCII defines of the version
#                               resources,
#   generated/setup.manifest, generated/uninstall.manifest,
#   addon-identity.sh           the same values for the scripts (sourceable).
# The program code is compiled once, into static libraries; the library
# addon_identity holds the build's own identity. addon_identity_programs()
# below makes the programs of another identity (for the tests) from the
# same libraries: only that identity's AddonIdentity.cpp and the two
# resource scripts are compiled again, and the programs linked.
# The generated sources spell every character beyond ASCII as a \u escape,
# so the compilers never see a non-ASCII byte.

# <out> := Text as the inside of a C string literal.
function(addon_c_literal out text)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" length)
  set(result "")
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    math(EXPR c "0x${byte}")
    math(EXPR i "${i} + 2")
    if(c LESS 32 OR c EQUAL 127)
      message(FATAL_ERROR "addon identity: control character in \"${text}\"")
    elseif(c LESS 128)
      string(ASCII ${c} ch)
      if(ch STREQUAL "\\")
        string(APPEND result "\\\\")
      elseif(ch STREQUAL "\"")
        string(APPEND result "\\\"")
      elseif(ch STREQUAL "?")
        string(APPEND result "\\?")  # no trigraphs
      else()
        string(APPEND result "${ch}")
      endif()
    else()
      # A UTF-8 sequence: lead byte, then its continuation bytes.
      if(c GREATER_EQUAL 240)
        math(EXPR cp "${c} & 7")
        set(more 3)
      elseif(c GREATER_EQUAL 224)
        math(EXPR cp "${c} & 15")
        set(more 2)
      elseif(c GREATER_EQUAL 192)
        math(EXPR cp "${c} & 31")
        set(more 1)
      else()
        message(FATAL_ERROR "addon identity: \"${text}\" is not UTF-8")
      endif()
      foreach(_ RANGE 1 ${more})
        if(i GREATER_EQUAL length)
          message(FATAL_ERROR "addon identity: \"${text}\" is not UTF-8")
        endif()
        string(SUBSTRING "${hex}" ${i} 2 byte)
        math(EXPR i "${i} + 2")
        math(EXPR cp "(${cp} << 6) | (0x${byte} & 63)")
      endforeach()
      math(EXPR digits "${cp}" OUTPUT_FORMAT HEXADECIMAL)
      string(SUBSTRING "${digits}" 2 -1 digits)
      string(TOUPPER "${digits}" digits)
      if(cp GREATER 65535)
        set(width 8)
        set(escape "\\U")
      else()
        set(width 4)
        set(escape "\\u")
      endif()
      string(LENGTH "${digits}" n)
      while(n LESS width)
        string(PREPEND digits "0")
        math(EXPR n "${n} + 1")
      endwhile()
      string(APPEND result "${escape}${digits}")
    endif()
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# <out> := Text in ASCII for the version resource's strings: German letters
# spelt out (ä -> ae, ß -> ss), every other character beyond ASCII left out
# and runs of blanks made one.
function(addon_ascii out text)
  foreach(pair "ä;ae" "ö;oe" "ü;ue" "Ä;Ae" "Ö;Oe" "Ü;Ue" "ß;ss")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" length)
  set(text "")
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    math(EXPR c "0x${byte}")
    math(EXPR i "${i} + 2")
    if(c LESS 128)
      string(ASCII ${c} ch)
      string(APPEND text "${ch}")
    endif()
  endwhile()
  string(REGEX REPLACE "  +" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One value: a char16_t constant's definition and a shell variable, added to
# _definitions and _shell of the caller. (One call per value, not a list:
# values that end in a backslash would escape the list's separator.)
function(_addon_value name value)
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" macro_name "${name}")
  string(TOUPPER "ADDON_ID_${macro_name}" macro_name)
  addon_c_literal(literal "${value}")
  string(APPEND _definitions "const char16_t ${name}[] = u\"${literal}\";\n")
  string(REPLACE "'" "'\\''" quoted "${value}")
  string(APPEND _shell "${macro_name}='${quoted}'\n")
  set(_definitions "${_definitions}" PARENT_SCOPE)
  set(_shell "${_shell}" PARENT_SCOPE)
endfunction()

# --- one identity's files ----------------------------------------------------------
set(ADDON_IDENTITY_SETTINGS VERSION PRODUCT_TITLE PRODUCT_FOLDER PUBLISHER PUBLISHER_FOLDER COPYRIGHT_YEAR DATA_FILE
                            MANUAL GAME_TITLE GAME_FOLDER GAME_STORE_ENTRY)

# addon_write_identity(<folder> [SHELL <file>] [VERSION <v>] [PRODUCT_TITLE <t>] ...): writes the
# identity's AddonIdentity.cpp, AddonIdentityResource.h and manifests into
# <folder> (and with SHELL the scripts' values); a setting not given is this
# build's (ADDON_<setting>).
function(addon_write_identity folder)
  cmake_parse_arguments(ID "" "SHELL;${ADDON_IDENTITY_SETTINGS}" "" ${ARGN})
  foreach(setting IN LISTS ADDON_IDENTITY_SETTINGS)
    if(NOT DEFINED ID_${setting})
      set(ID_${setting} "${ADDON_${setting}}")
    endif()
  endforeach()
  if(NOT ID_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "ADDON_VERSION must be four numbers, such as 1.3.0.0 (\"${ID_VERSION}\")")
  endif()
  set(_v1 ${CMAKE_MATCH_1})
  set(_v2 ${CMAKE_MATCH_2})
  set(_v3 ${CMAKE_MATCH_3})
  set(_v4 ${CMAKE_MATCH_4})
  set(_short_version "${_v1}.${_v2}")  # "1.3"

  addon_ascii(_rc_company "${ID_PUBLISHER}")
  addon_ascii(_rc_product "${ID_PRODUCT_TITLE}")
  addon_ascii(_assembly_vendor "${ID_PUBLISHER_FOLDER}")
  string(REGEX REPLACE "[^A-Za-z0-9]" "" _assembly_vendor "${_assembly_vendor}")
  if(_assembly_vendor STREQUAL "")
    set(_assembly_vendor "Addon")
  endif()

  set(_definitions "")
  set(_shell "")
  set(_product "${ID_PRODUCT_FOLDER} V${_short_version}")
  _addon_value(ProductTitle "${ID_PRODUCT_TITLE}")
  _addon_value(ProductFullTitle "${ID_PRODUCT_TITLE} Update V${_short_version}")
  _addon_value(ProductFolderName "${_product}")
  _addon_value(Publisher "${ID_PUBLISHER}")
  _addon_value(PublisherFolder "${ID_PUBLISHER_FOLDER}")
  _addon_value(PublisherText "Copyright © ${ID_COPYRIGHT_YEAR} ${ID_PUBLISHER}")
  _addon_value(ProductKeyPath "\\SOFTWARE\\${ID_PUBLISHER_FOLDER}\\${_product}")
  # The product key as the setup stores it: with two trailing backslashes.
  _addon_value(ProductRegistryKey "\\SOFTWARE\\${ID_PUBLISHER_FOLDER}\\${_product}\\\\")
  _addon_value(UninstallFolderName "Uninstall_${_product} V${_short_version}\\")
  _addon_value(VendorKeyPath "\\SOFTWARE\\${ID_PUBLISHER_FOLDER}")
  _addon_value(UninstallEntryKey "\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_${_product} V${_short_version}\\")
  _addon_value(StartMenuGroup "${ID_PUBLISHER_FOLDER}\\${_product}\\")
  _addon_value(DataFileStem "${ID_DATA_FILE}")
  _addon_value(ManualFileName "${ID_MANUAL}")
  _addon_value(GameTitle "${ID_GAME_TITLE}")
  _addon_value(GameFolder "${ID_GAME_FOLDER}")
  _addon_value(GameStoreEntry "${ID_GAME_STORE_ENTRY}")
  _addon_value(Version "${ID_VERSION}")
  addon_c_literal(_rc_company_literal "${_rc_company}")
  addon_c_literal(_rc_product_literal "${_rc_product}")
  addon_c_literal(_rc_version_literal "${ID_VERSION}")

  file(CONFIGURE OUTPUT ${folder}/AddonIdentity.cpp @ONLY CONTENT
"// Generated from the identity settings by cmake/AddonIdentity.cmake: change
// the settings, not this file.
#include \"AddonIdentity.h\"

namespace AddonIdentity {
@_definitions@}  // namespace AddonIdentity
")
  file(CONFIGURE OUTPUT ${folder}/AddonIdentityResource.h @ONLY CONTENT
"// Generated from the identity settings by cmake/AddonIdentity.cmake: the
// version resource's numbers and ASCII texts.
#pragma once
#define ADDON_ID_VERSION \"@_rc_version_literal@\"
#define ADDON_ID_VERSION_NUMBERS @_v1@,@_v2@,@_v3@,@_v4@
#define ADDON_ID_PRODUCT_VERSION \"@_short_version@\"
#define ADDON_ID_RC_COMPANY \"@_rc_company_literal@\"
#define ADDON_ID_RC_COPYRIGHT \"Copyright (C) @ID_COPYRIGHT_YEAR@ @_rc_company_literal@\"
#define ADDON_ID_RC_PRODUCT_NAME \"@_rc_product_literal@\"
")
  set(ADDON_ASSEMBLY_VENDOR ${_assembly_vendor})
  set(ADDON_VERSION ${ID_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/setup/setup.manifest.in ${folder}/setup.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/uninstall/uninstall.manifest.in ${folder}/uninstall.manifest @ONLY)
  if(ID_SHELL)
    file(CONFIGURE OUTPUT ${ID_SHELL} @ONLY CONTENT
"# Generated from the identity settings of the top CMakeLists.txt (UTF-8).
# For the scripts: . BUILD_DIR/addon-identity.sh
@_shell@ADDON_ID_DATA_FILE_NAME=\"$ADDON_ID_DATA_FILE_STEM.dat\"
")
  endif()
endfunction()

# --- this build's identity -----------------------------------------------------------
set(ADDON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${ADDON_GENERATED_DIR}/AddonIdentity.h @ONLY CONTENT
"// Generated by cmake/AddonIdentity.cmake: the names of the add-on's
// identity. Their values are the identity's AddonIdentity.cpp (the build's
// own in the library addon_identity, another's in the programs that
// addon_identity_programs() makes), so that no other file of the programs
// depends on them.
#pragma once

namespace AddonIdentity {
extern const char16_t ProductTitle[];
extern const char16_t ProductFullTitle[];
extern const char16_t ProductFolderName[];
extern const char16_t Publisher[];
extern const char16_t PublisherFolder[];
extern const char16_t PublisherText[];
extern const char16_t ProductKeyPath[];
// The product key as the setup stores it: with two trailing backslashes.
extern const char16_t ProductRegistryKey[];
extern const char16_t UninstallFolderName[];
extern const char16_t VendorKeyPath[];
extern const char16_t UninstallEntryKey[];
extern const char16_t StartMenuGroup[];
extern const char16_t DataFileStem[];
extern const char16_t ManualFileName[];
extern const char16_t GameTitle[];
extern const char16_t GameFolder[];
extern const char16_t GameStoreEntry[];
extern const char16_t Version[];
}  // namespace AddonIdentity
")
addon_write_identity(${ADDON_GENERATED_DIR} SHELL ${CMAKE_BINARY_DIR}/addon-identity.sh)
add_library(addon_identity STATIC ${ADDON_GENERATED_DIR}/AddonIdentity.cpp)

# Every target may include the declarations.
include_directories(${ADDON_GENERATED_DIR})

# addon_identity_programs(<name> [VERSION <v>] [PRODUCT_TITLE <t>] ... [DATA <folder>]): the
# setup and the uninstaller of another identity, built from the libraries
# of this build as build/identities/<name>/{setup,uninstall}/{setup,uninstall}.exe;
# a setting not given is this build's. Call it once both programs' targets
# exist. The test identities never go on a medium.
function(addon_identity_programs name)
  set(_folder ${CMAKE_BINARY_DIR}/identities/${name})
  addon_write_identity(${_folder}/generated ${ARGN})
  add_library(addon_identity_${name} OBJECT ${_folder}/generated/AddonIdentity.cpp)
  foreach(program setup uninstall)
    get_target_property(_libraries ${program} LINK_LIBRARIES)
    get_target_property(_source_dir ${program} SOURCE_DIR)
    set(_target ${program}_${name})
    # The identity's object comes ahead of the libraries, so the linker never
    # takes the build's own identity out of addon_identity.
    add_executable(${_target} WIN32 $<TARGET_OBJECTS:addon_identity_${name}> ${_source_dir}/main.cpp
                   ${_source_dir}/${program}.rc)
    target_link_libraries(${_target} PRIVATE ${_libraries})
    target_link_options(${_target} PRIVATE -municode)
    # The resource script finds the identity's manifest and defines first,
    # and is compiled again when they change.
    target_include_directories(${_target} BEFORE PRIVATE ${_folder}/generated)
    set_property(SOURCE ${_source_dir}/${program}.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${_folder}/generated/${program}.manifest ${_folder}/generated/AddonIdentityResource.h)
    set_target_properties(${_target} PROPERTIES OUTPUT_NAME ${program} RUNTIME_OUTPUT_DIRECTORY
                                                                        ${_folder}/${program})
    add_dependencies(${_target} addon_identity_${name})
  endforeach()
endfunction()
