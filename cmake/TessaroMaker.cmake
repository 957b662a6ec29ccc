# The maker's texts shown (and the web address opened) by the About window.
# Neutral placeholders; a packager sets the real ones at configure time, e.g.
#   cmake -DTESSARO_MAKER_NAME="..." -DTESSARO_MAKER_WEB_ADDRESS="https://..."
set(TESSARO_MAKER_NAME "Example Devices Ltd." CACHE STRING "Maker's name in the About window")
set(TESSARO_MAKER_EMAIL "support@example.com" CACHE STRING "Maker's contact e-mail address in the About window")
set(TESSARO_MAKER_TELEPHONE "+1 555 0100" CACHE STRING "Maker's telephone number in the About window")
set(TESSARO_MAKER_WEB_ADDRESS "https://www.example.com/" CACHE STRING
    "Maker's web address, opened by the About window's link")

# Turns a setting into the body of a C++ string literal.
function(_tessaro_maker_literal variable value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# tessaro_write_maker_header(<file>): writes uMakerInfo.h with the settings above.
function(tessaro_write_maker_header file)
  # The address goes to the desktop's opener: only a web address is accepted.
  if(NOT TESSARO_MAKER_WEB_ADDRESS MATCHES "^https?://[^ \t\r\n]+$")
    message(FATAL_ERROR "TESSARO_MAKER_WEB_ADDRESS must be an http:// or https:// address, not '${TESSARO_MAKER_WEB_ADDRESS}'")
  endif()
  _tessaro_maker_literal(maker_name "${TESSARO_MAKER_NAME}")
  _tessaro_maker_literal(maker_email "${TESSARO_MAKER_EMAIL}")
  _tessaro_maker_literal(maker_telephone "${TESSARO_MAKER_TELEPHONE}")
  _tessaro_maker_literal(maker_web_address "${TESSARO_MAKER_WEB_ADDRESS}")
  file(CONFIGURE OUTPUT "${file}" CONTENT "// Generated from the TESSARO_MAKER_* cache settings; do not edit.
#pragma once

namespace tessaro {

// UTF-8 texts.
inline constexpr const char* kMakerName = \"@maker_name@\";
inline constexpr const char* kMakerEmail = \"@maker_email@\";
inline constexpr const char* kMakerTelephone = \"@maker_telephone@\";
inline constexpr const char* kMakerWebAddress = \"@maker_web_address@\";

} // namespace tessaro
" @ONLY)
endfunction()
