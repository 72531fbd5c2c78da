# The add-on's identity: the values that the identity settings of the top
# CMakeLists.txt give, with everything that follows from them, written into
#   generated/AddonIdentity.h   one header for the C++ sources of both
#                               programs (char16_t constants) and their
#                               version resources (ASCII defines),
#   generated/setup.manifest, generated/uninstall.manifest,
#   addon-identity.sh           the same values for the scripts (sourceable).
# The header spells every character beyond ASCII as a \u escape, so the
# compilers never see a non-ASCII byte.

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

# --- the values -----------------------------------------------------------------
if(NOT ADDON_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "ADDON_VERSION must be four numbers, such as 1.3.0.0")
endif()
set(_v1 ${CMAKE_MATCH_1})
set(_v2 ${CMAKE_MATCH_2})
set(_v3 ${CMAKE_MATCH_3})
set(_v4 ${CMAKE_MATCH_4})
set(_short_version "${_v1}.${_v2}")  # "1.3"

addon_ascii(_rc_company "${ADDON_PUBLISHER}")
addon_ascii(_rc_product "${ADDON_PRODUCT_TITLE}")
addon_ascii(_assembly_vendor "${ADDON_PUBLISHER_FOLDER}")
string(REGEX REPLACE "[^A-Za-z0-9]" "" _assembly_vendor "${_assembly_vendor}")
if(_assembly_vendor STREQUAL "")
  set(_assembly_vendor "Addon")
endif()

# --- generated/AddonIdentity.h -------------------------------------------------
set(ADDON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(_defines "")
set(_constants "")
set(_shell "")
# One value: a define, a char16_t constant and a shell variable. (One call
# per value, not a list: values that end in a backslash would escape the
# list's separator.)
function(addon_identity_value name value)
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" macro_name "${name}")
  string(TOUPPER "ADDON_ID_${macro_name}" macro_name)
  addon_c_literal(literal "${value}")
  string(APPEND _defines "#define ${macro_name} \"${literal}\"\n")
  string(APPEND _constants "inline constexpr char16_t ${name}[] = u\"\" ${macro_name};\n")
  string(REPLACE "'" "'\\''" quoted "${value}")
  string(APPEND _shell "${macro_name}='${quoted}'\n")
  set(_defines "${_defines}" PARENT_SCOPE)
  set(_constants "${_constants}" PARENT_SCOPE)
  set(_shell "${_shell}" PARENT_SCOPE)
endfunction()
addon_identity_value(ProductTitle "${ADDON_PRODUCT_TITLE}")
addon_identity_value(ProductFullTitle "${ADDON_PRODUCT_TITLE} Update V${_short_version}")
addon_identity_value(ProductFolderName "${ADDON_PRODUCT_FOLDER} V${_short_version}")
addon_identity_value(Publisher "${ADDON_PUBLISHER}")
addon_identity_value(PublisherFolder "${ADDON_PUBLISHER_FOLDER}")
addon_identity_value(PublisherText "Copyright © ${ADDON_COPYRIGHT_YEAR} ${ADDON_PUBLISHER}")
addon_identity_value(ProductKeyPath "\\SOFTWARE\\${ADDON_PUBLISHER_FOLDER}\\${ADDON_PRODUCT_FOLDER} V${_short_version}")
addon_identity_value(UninstallFolderName "Uninstall_${ADDON_PRODUCT_FOLDER} V${_short_version} V${_short_version}\\")
addon_identity_value(VendorKeyPath "\\SOFTWARE\\${ADDON_PUBLISHER_FOLDER}")
addon_identity_value(UninstallEntryKey "\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_${ADDON_PRODUCT_FOLDER} V${_short_version} V${_short_version}\\")
addon_identity_value(StartMenuGroup "${ADDON_PUBLISHER_FOLDER}\\${ADDON_PRODUCT_FOLDER} V${_short_version}\\")
addon_identity_value(DataFileStem "${ADDON_DATA_FILE}")
addon_identity_value(ManualFileName "${ADDON_MANUAL}")
addon_identity_value(GameTitle "${ADDON_GAME_TITLE}")
addon_identity_value(GameFolder "${ADDON_GAME_FOLDER}")
addon_identity_value(GameStoreEntry "${ADDON_GAME_STORE_ENTRY}")
addon_identity_value(Version "${ADDON_VERSION}")
addon_c_literal(_rc_company_literal "${_rc_company}")
addon_c_literal(_rc_product_literal "${_rc_product}")

file(CONFIGURE OUTPUT ${ADDON_GENERATED_DIR}/AddonIdentity.h @ONLY CONTENT
"// Generated from the identity settings of the top CMakeLists.txt by
// cmake/AddonIdentity.cmake: change the settings, not this file.
#pragma once

// As string literals (characters beyond ASCII as \\u escapes).
@_defines@
// The version resource: numbers and ASCII texts.
#define ADDON_ID_VERSION_NUMBERS @_v1@,@_v2@,@_v3@,@_v4@
#define ADDON_ID_PRODUCT_VERSION \"@_short_version@\"
#define ADDON_ID_RC_COMPANY \"@_rc_company_literal@\"
#define ADDON_ID_RC_COPYRIGHT \"Copyright (C) @ADDON_COPYRIGHT_YEAR@ @_rc_company_literal@\"
#define ADDON_ID_RC_PRODUCT_NAME \"@_rc_product_literal@\"

#ifndef RC_INVOKED
namespace AddonIdentity {
@_constants@// The product key as the setup stores it: with two trailing backslashes.
inline constexpr char16_t ProductRegistryKey[] = u\"\" ADDON_ID_PRODUCT_KEY_PATH \"\\\\\\\\\";
}  // namespace AddonIdentity
#endif
")

# --- the manifests ------------------------------------------------------------------
set(ADDON_ASSEMBLY_VENDOR ${_assembly_vendor})
configure_file(${PROJECT_SOURCE_DIR}/setup/setup.manifest.in ${ADDON_GENERATED_DIR}/setup.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/uninstall/uninstall.manifest.in ${ADDON_GENERATED_DIR}/uninstall.manifest @ONLY)

# --- addon-identity.sh ----------------------------------------------------------------
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/addon-identity.sh @ONLY CONTENT
"# Generated from the identity settings of the top CMakeLists.txt (UTF-8).
# For the scripts: . BUILD_DIR/addon-identity.sh
@_shell@ADDON_ID_DATA_FILE_NAME=\"$ADDON_ID_DATA_FILE_STEM.dat\"
")

# Every target may include the header.
include_directories(${ADDON_GENERATED_DIR})
