// The status window's palette: 8-bit sRGB channels with premultiplied alpha, as stored. The
// opaque colours read the same either way; the three translucent ones derive from COLOR_ACCENT.
#pragma once

#include <cstdint>

// <winuser.h> defines COLOR_BACKGROUND as a system colour index; in the status app's units the
// palette's name wins (they include <windows.h> before this header).
#ifdef COLOR_BACKGROUND
#undef COLOR_BACKGROUND
#endif

namespace pelvorn::status {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba COLOR_BACKGROUND{19, 27, 39, 255};
inline constexpr Rgba COLOR_EXTREME_BG{13, 20, 30, 255};
inline constexpr Rgba COLOR_CARD_FILL{25, 36, 51, 255};
inline constexpr Rgba COLOR_CARD_STROKE{48, 64, 83, 255};
inline constexpr Rgba COLOR_TEXT_PRIMARY{235, 241, 247, 255};
inline constexpr Rgba COLOR_TEXT_MUTED{151, 166, 184, 255};
inline constexpr Rgba COLOR_ACCENT{86, 199, 241, 255};
inline constexpr Rgba COLOR_OK{57, 204, 138, 255};
inline constexpr Rgba COLOR_PROBLEM{255, 255, 0, 255};

// COLOR_ACCENT with every channel, alpha included, times 0.35, 0.40 and 0.09, rounded.
inline constexpr Rgba COLOR_SELECTION{30, 70, 84, 89};
inline constexpr Rgba COLOR_INFO_STROKE{34, 80, 96, 102};
inline constexpr Rgba COLOR_INFO_FILL{8, 18, 22, 23};

}  // namespace pelvorn::status
