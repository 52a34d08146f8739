/*
 * Reads a whole file through the platform calls, growing the buffer as it goes until a read
 * returns no bytes, and tells apart the error codes that mean not found.
 */
#include "common/read_file.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn {

bool is_not_found_code(uint32_t os_code) {
  using namespace win;
  switch (os_code) {
    case ERROR_FILE_NOT_FOUND_:
    case ERROR_PATH_NOT_FOUND_:
    case ERROR_INVALID_DRIVE_:
    case ERROR_BAD_NETPATH_:
    case ERROR_BAD_NET_NAME_:
      return true;
    default:
      return false;
  }
}

Result<std::string, FileReadError> read_whole_file(const std::u16string& path) {
  using namespace win;
  WinApi& api = win_api();
  UniqueFileHandle file(
      api.CreateFileW(path.c_str(), GENERIC_READ_, FILE_SHARE_ALL_, OPEN_EXISTING_, 0));
  // A failed open is marked at_open, so a caller can test its code with is_not_found_code.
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
    // With no spare room the buffer doubles, by at least 64 KiB. A 100-byte file reserved at 101
    // is read in one call, and the next read, into the one spare byte, returns 0.
    size_t chunk = spare == 0 ? std::max(MIN_CHUNK, used) : spare;
    chunk = std::min(chunk, MAX_CHUNK);
    bytes.resize(used + chunk);
    uint32_t got = 0;
    bool ok = api.ReadFile(file.get(), bytes.data() + used, static_cast<uint32_t>(chunk), &got);
    // The string is cut back to the bytes actually read, never past the requested chunk.
    bytes.resize(used + (ok ? std::min<size_t>(got, chunk) : 0));
    if (!ok) return fail(FileReadError{api.GetLastError(), false});
    if (got == 0) return bytes;
  }
}

}  // namespace pelvorn
