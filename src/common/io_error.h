// A failure of the operating system, or of the programs' own file and stream layer, and its text.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace pelvorn {

// A failure of the operating system or of the host's own file and stream layer.
struct IoError {
  enum class Kind { Os, InvalidInput, WriteZero, UnexpectedEof, Other };
  Kind kind = Kind::Os;
  uint32_t os_code = 0;  // Kind::Os only
  std::string text;      // the fixed words of every other kind

  static IoError os(uint32_t c) { return {Kind::Os, c, {}}; }
  static IoError words(Kind k, std::string t) { return {k, 0, std::move(t)}; }
};

template <class T>
using IoResult = Result<T, IoError>;
using IoStatus = Status<IoError>;

// "{system message} (os error N)" for a Windows error number, or the failure's own words.
std::string io_error_text(const IoError& e);

}  // namespace pelvorn
