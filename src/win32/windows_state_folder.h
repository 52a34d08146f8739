// The state folder on the Windows calls of the table: how both programs read, write, create and
// lock the files of the host's state folder.
#pragma once

#include <cstdint>

#include "common/state_folder.h"

namespace pelvorn::win {

// A replacement refused with access denied is tried this many times, this far apart. The status
// app holds ledger.json open while it reads it whole; for a full ledger of 5,000 records that took
// up to 0.17 s under Wine on a busy machine, so the retries span at least a quarter of a second.
inline constexpr uint32_t RENAME_ATTEMPTS = 50;
inline constexpr uint32_t RENAME_RETRY_DELAY_MS = 5;

class WindowsStateFolder final : public StateFolder {
 public:
  Result<std::string, FileReadError> read_file(const std::u16string& path) override;
  IoStatus write_file_atomically(const std::u16string& path, std::string_view content) override;
  IoStatus create_dir_all(const std::u16string& dir) override;
  Result<std::unique_ptr<Lock>, LockError> lock_file(const std::u16string& path) override;
};

}  // namespace pelvorn::win
