// The files of the host's state folder as both programs reach them: the one seam between their
// logic and the disk. src/win32 builds it on the Windows calls (WindowsStateFolder); the host and
// the status app are handed one, and tests hand them one fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/io_error.h"
#include "common/result.h"

namespace pelvorn {

struct FileReadError {
  uint32_t os_code = 0;
  bool at_open = false;  // the file could not be opened (a not-found code means it is not there)
};

// The Windows error codes that mean the file (or a folder on its way) is not there.
bool is_not_found_code(uint32_t os_code);

struct LockError {
  bool at_open = false;  // the file could not be opened; otherwise it could not be locked
  uint32_t os_code = 0;
};

class StateFolder {
 public:
  // The exclusive lock on a file, held for as long as this object lives.
  class Lock {
   public:
    virtual ~Lock() = default;
  };

  virtual ~StateFolder() = default;

  // All bytes of an existing file. Opened for reading with read, write and delete sharing and no
  // lock, so that an atomic rename over the file never waits for the reader.
  virtual Result<std::string, FileReadError> read_file(const std::u16string& path) = 0;

  // Replaces the file with exactly these bytes: a temporary ".{name}.{pid}.tmp" beside it, flushed,
  // then moved over the target. The folders on the way are created when missing.
  virtual IoStatus write_file_atomically(const std::u16string& path, std::string_view content) = 0;

  // Creates the folder and every missing ancestor; a folder that exists already is fine.
  virtual IoStatus create_dir_all(const std::u16string& dir) = 0;

  // Opens the file (created when missing, never truncated) and locks all of it exclusively,
  // waiting for as long as another process holds it.
  virtual Result<std::unique_ptr<Lock>, LockError> lock_file(const std::u16string& path) = 0;
};

}  // namespace pelvorn
