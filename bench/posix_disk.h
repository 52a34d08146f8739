// The file calls of the Windows-call table on a real POSIX disk, for the native benchmarks that
// write state files: paths with backslashes become POSIX paths, handles carry file descriptors.
// With `durable`, FlushFileBuffers is fsync; without it the flush does nothing, for figures that
// leave the disk's own flush out.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/utf.h"
#include "win32/win_api.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

namespace pelvorn::bench {

inline std::string posix_path(const char16_t* p) {
  std::string s = to_utf8(p);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}
inline win::Handle fd_handle(int fd) {
  return reinterpret_cast<win::Handle>(static_cast<intptr_t>(fd + 1));
}
inline int handle_fd(win::Handle h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)) - 1; }

inline void install_posix_disk(bool durable) {
  win::WinApi& t = win::win_api();
  t.GetLastError = []() -> uint32_t { return 5; };
  t.GetCurrentProcessId = []() -> uint32_t { return static_cast<uint32_t>(getpid()); };
  t.GetSystemTimePreciseAsFileTime = [](uint64_t* ft) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *ft = uint64_t(ts.tv_sec) * 10'000'000 + uint64_t(ts.tv_nsec) / 100 + 116'444'736'000'000'000ull;
  };
  t.CreateDirectoryW = [](const char16_t* p) -> int32_t {
    return mkdir(posix_path(p).c_str(), 0700) == 0 || errno == EEXIST;
  };
  t.CreateFileW = [](const char16_t* p, uint32_t, uint32_t, uint32_t, uint32_t) -> win::Handle {
    int fd = open(posix_path(p).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return fd < 0 ? win::INVALID_HANDLE : fd_handle(fd);
  };
  t.WriteFile = [](win::Handle h, const void* d, uint32_t n, uint32_t* put) -> int32_t {
    ssize_t w = write(handle_fd(h), d, n);
    *put = w < 0 ? 0 : static_cast<uint32_t>(w);
    return w >= 0;
  };
  if (durable) {
    t.FlushFileBuffers = [](win::Handle h) -> int32_t { return fsync(handle_fd(h)) == 0; };
  } else {
    t.FlushFileBuffers = [](win::Handle) -> int32_t { return 1; };
  }
  t.CloseHandle = [](win::Handle h) -> int32_t { return close(handle_fd(h)) == 0; };
  t.MoveFileExW = [](const char16_t* from, const char16_t* to, uint32_t) -> int32_t {
    return rename(posix_path(from).c_str(), posix_path(to).c_str()) == 0;
  };
}

// The Windows services over that table.
inline win::WindowsStateFolder& posix_folder() {
  static win::WindowsStateFolder folder;
  return folder;
}
inline win::WindowsSpooler& posix_spooler() {
  static win::WindowsSpooler spooler;
  return spooler;
}

}  // namespace pelvorn::bench
