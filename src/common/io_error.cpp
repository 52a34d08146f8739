#include "common/io_error.h"

#include "common/os_error.h"

namespace pelvorn {

// Os errors take the system's text for their code; other kinds keep their own words.
std::string io_error_text(const IoError& e) {
  if (e.kind == IoError::Kind::Os) return os_error_text(e.os_code);
  return e.text;
}

}  // namespace pelvorn
