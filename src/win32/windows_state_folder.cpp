#include "win32/windows_state_folder.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

#include "common/byte_stream.h"
#include "common/utf.h"
#include "common/win_path.h"
#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn::win {
namespace {

bool is_not_found(const IoError& e) {
  return e.kind == IoError::Kind::Os && is_not_found_code(e.os_code);
}

IoStatus make_dir(const std::u16string& dir) {
  WinApi& api = win_api();
  if (!api.CreateDirectoryW(dir.c_str())) return fail(IoError::os(api.GetLastError()));
  return ok_unit;
}

bool is_dir(const std::u16string& path) {
  WinApi& api = win_api();
  UniqueKernelHandle h(api.CreateFileW(path.c_str(), 0, FILE_SHARE_ALL_, OPEN_EXISTING_,
                                       FILE_FLAG_BACKUP_SEMANTICS_));
  if (!h.valid()) return false;
  uint32_t attributes = 0, tag = 0;
  if (!api.GetFileAttributeTag(h.get(), &attributes, &tag)) return false;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY_) != 0;
}

// The exclusive lock: closing the handle releases it.
class FileLock final : public StateFolder::Lock {
 public:
  explicit FileLock(UniqueKernelHandle file) : file_(std::move(file)) {}

 private:
  UniqueKernelHandle file_;
};

}  // namespace

Result<std::string, FileReadError> WindowsStateFolder::read_file(const std::u16string& path) {
  WinApi& api = win_api();
  UniqueKernelHandle file(
      api.CreateFileW(path.c_str(), GENERIC_READ_, FILE_SHARE_ALL_, OPEN_EXISTING_, 0));
  if (!file.valid()) return fail(FileReadError{api.GetLastError(), true});
  std::string bytes;
  int64_t size = 0;
  // The size only sizes the buffer; one byte more lets the read that finds the end fit in.
  if (api.GetFileSizeEx(file.get(), &size) && size >= 0 &&
      static_cast<uint64_t>(size) < std::numeric_limits<size_t>::max() / 2)
    bytes.reserve(static_cast<size_t>(size) + 1);
  constexpr size_t MIN_CHUNK = 64 * 1024;
  constexpr size_t MAX_CHUNK = size_t{1} << 30;  // ReadFile takes a 32-bit count
  for (;;) {
    size_t used = bytes.size();
    size_t spare = bytes.capacity() - used;
    size_t chunk = spare == 0 ? std::max(MIN_CHUNK, used) : spare;
    chunk = std::min(chunk, MAX_CHUNK);
    bytes.resize(used + chunk);
    uint32_t got = 0;
    bool ok = api.ReadFile(file.get(), bytes.data() + used, static_cast<uint32_t>(chunk), &got);
    bytes.resize(used + (ok ? std::min<size_t>(got, chunk) : 0));
    if (!ok) return fail(FileReadError{api.GetLastError(), false});
    if (got == 0) return bytes;
  }
}

IoStatus WindowsStateFolder::create_dir_all(const std::u16string& dir) {
  if (dir.empty()) return ok_unit;
  IoStatus first = make_dir(dir);
  if (first.ok()) return ok_unit;
  if (!is_not_found(first.error())) {
    if (is_dir(dir)) return ok_unit;
    return first;
  }
  std::optional<SplitPath> up = split_path(dir);
  if (!up) return fail(IoError::words(IoError::Kind::Other, "failed to create whole tree"));
  PELVORN_TRY(create_dir_all(up->parent));
  IoStatus again = make_dir(dir);
  if (again.ok() || is_dir(dir)) return ok_unit;
  return again;
}

IoStatus WindowsStateFolder::write_file_atomically(const std::u16string& path,
                                                   std::string_view content) {
  std::optional<SplitPath> split = split_path(path);
  if (!split) return fail(IoError::words(IoError::Kind::InvalidInput, "path has no parent"));
  PELVORN_TRY(create_dir_all(split->parent));

  WinApi& api = win_api();
  // The name goes through UTF-8 so that an unpaired surrogate in it becomes U+FFFD.
  std::string temp_name = ".";
  temp_name += to_utf8(split->name);
  temp_name += '.';
  temp_name += std::to_string(api.GetCurrentProcessId());
  temp_name += ".tmp";
  std::u16string temp_wide = to_wide_nul(temp_name);
  temp_wide.pop_back();
  std::u16string temp = join_path(split->parent, temp_wide);

  UniqueKernelHandle h(
      api.CreateFileW(temp.c_str(), GENERIC_WRITE_, FILE_SHARE_ALL_, CREATE_ALWAYS_, 0));
  if (!h.valid()) return fail(IoError::os(api.GetLastError()));
  HandleSink sink(h.get());
  PELVORN_TRY(write_all(sink, content));
  PELVORN_TRY(sink.flush());
  // Renamed while still open: the handle shares delete access, so the move is allowed. A reader
  // that holds the target open only for a moment can still make the move fail with access
  // denied (Wine refuses it while any handle is open on the target, whatever its sharing), and a
  // failed ledger save is reported for a label that may have printed: retry that case briefly.
  for (uint32_t attempt = 1;; ++attempt) {
    if (api.MoveFileExW(temp.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING_ | MOVEFILE_WRITE_THROUGH_)) {
      return ok_unit;
    }
    uint32_t error = api.GetLastError();
    if (error != ERROR_ACCESS_DENIED_ || attempt == RENAME_ATTEMPTS) {
      return fail(IoError::os(error));
    }
    api.Sleep(RENAME_RETRY_DELAY_MS);
  }
}

Result<std::unique_ptr<StateFolder::Lock>, LockError> WindowsStateFolder::lock_file(
    const std::u16string& path) {
  WinApi& api = win_api();
  // OPEN_ALWAYS: an existing lock file is opened as it is, never truncated.
  UniqueKernelHandle file(api.CreateFileW(path.c_str(), GENERIC_READ_ | GENERIC_WRITE_,
                                          FILE_SHARE_ALL_, OPEN_ALWAYS_, 0));
  if (!file.valid()) return fail(LockError{true, api.GetLastError()});
  // Blocks for as long as another host holds the folder; its queued messages wait in the pipe.
  if (!api.LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK_, 0xFFFFFFFFu, 0xFFFFFFFFu))
    return fail(LockError{false, api.GetLastError()});
  return std::unique_ptr<StateFolder::Lock>(std::make_unique<FileLock>(std::move(file)));
}

}  // namespace pelvorn::win
