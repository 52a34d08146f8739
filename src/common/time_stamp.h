// The time stamp of both programs: milliseconds since 1970-01-01 UTC from the precise clock.
#pragma once

#include <cstdint>

namespace pelvorn {

// Milliseconds since 1970 from a FILETIME count (100 ns since 1601); 0 before 1970.
uint64_t filetime_to_ms(uint64_t filetime);
// The precise system clock as a time stamp.
uint64_t now_ms();

}  // namespace pelvorn
