// The one fake state folder of the native tests: whole files in memory by path, failures to give
// on demand, and a record of what was done. The Windows implementation is tested on its own
// (windows_state_folder_test.cpp) and under Wine.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/state_folder.h"
#include "win32/win_api.h"

namespace pelvorn::testing {

class FakeStateFolder final : public StateFolder {
 public:
  std::map<std::u16string, std::string> files;

  // Failures to give. A read of a path in read_errors fails so; a read of any other path that is
  // not in `files` fails as a missing file does. From the write numbered writes_before_failure
  // on (counting from 0), every replacement fails with write_error and leaves the file as it was.
  std::map<std::u16string, FileReadError> read_errors;
  std::optional<uint32_t> write_error;
  int writes_before_failure = 0;

  // What was done.
  int writes = 0;  // replacements made
  std::vector<std::u16string> written;
  std::vector<std::u16string> reads;

  std::string file(const std::u16string& path) const {
    auto it = files.find(path);
    return it == files.end() ? std::string() : it->second;
  }

  Result<std::string, FileReadError> read_file(const std::u16string& path) override {
    reads.push_back(path);
    if (auto e = read_errors.find(path); e != read_errors.end()) return fail(e->second);
    auto it = files.find(path);
    if (it == files.end()) return fail(FileReadError{win::ERROR_FILE_NOT_FOUND_, true});
    return it->second;
  }

  IoStatus write_file_atomically(const std::u16string& path, std::string_view content) override {
    if (write_error && attempts_ >= writes_before_failure) {
      ++attempts_;
      return fail(IoError::os(*write_error));
    }
    ++attempts_;
    files[path] = std::string(content);
    ++writes;
    written.push_back(path);
    return ok_unit;
  }

  IoStatus create_dir_all(const std::u16string&) override { return ok_unit; }

  Result<std::unique_ptr<Lock>, LockError> lock_file(const std::u16string& path) override {
    files.try_emplace(path);  // created empty when missing, as the real lock file is
    return std::unique_ptr<Lock>(std::make_unique<HeldLock>());
  }

 private:
  class HeldLock final : public Lock {};
  int attempts_ = 0;
};

}  // namespace pelvorn::testing
