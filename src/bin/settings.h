// The maker's settings of the status window: the two web links and the footer's notice.
#pragma once

namespace pelvorn::status {

inline constexpr const char* MARKETPLACE_NAME = "Tarnmart";
inline constexpr const char* MARKETPLACE_URL = "https://www.tarnmart.example/";
inline constexpr const char* SETUP_HELP_URL = "https://www.pelvorn.example/print-tarnlink.html";
inline constexpr const char* FOOTER_NOTICE = "\xC2\xA9 2026 Pelvorn. All rights reserved.";

}  // namespace pelvorn::status
