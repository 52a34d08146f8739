// Reading a whole file that another process may replace at any moment: both programs read their
// state files this way.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace pelvorn {

struct FileReadError {
  uint32_t os_code = 0;
  bool at_open = false;  // the file could not be opened (a not-found code means it is not there)
};

// The Windows error codes that mean the file (or a folder on its way) is not there.
bool is_not_found_code(uint32_t os_code);

// All bytes of an existing file. Opened for reading with read, write and delete sharing and no
// lock, so that an atomic rename over the file never waits for the reader.
Result<std::string, FileReadError> read_whole_file(const std::u16string& path);

}  // namespace pelvorn
