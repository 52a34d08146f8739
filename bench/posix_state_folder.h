// The state folder on POSIX calls, for the native benchmarks that read and write state files on a
// real disk. It takes the same steps as the Windows one: a temporary ".{name}.{pid}.tmp" beside
// the target, written whole, flushed, renamed over the target; whole-file reads; folders made with
// their ancestors; an exclusive lock held until released. The host's paths come joined with
// backslashes, which become slashes. With `durable` the flush is fsync; without it the flush does
// nothing, for figures that leave the disk's own flush out. Failures carry errno where the Windows
// one carries a Windows error, except that a missing file reads as ERROR_FILE_NOT_FOUND, as
// start-up expects of a first run.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/state_folder.h"
#include "common/utf.h"
#include "win32/win_api.h"

namespace pelvorn::bench {

class PosixStateFolder final : public StateFolder {
 public:
  explicit PosixStateFolder(bool durable) : durable_(durable) {}

  Result<std::string, FileReadError> read_file(const std::u16string& path) override {
    const int fd = ::open(posix_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const uint32_t code = errno == ENOENT ? win::ERROR_FILE_NOT_FOUND_ : errno_code();
      return fail(FileReadError{code, true});
    }
    Descriptor file(fd);
    // Read straight into the result, sized by the file's size and one byte for the end.
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    for (;;) {
      const size_t used = bytes.size();
      const size_t spare = bytes.capacity() - used;
      const size_t chunk = spare == 0 ? std::max<size_t>(64 * 1024, used) : spare;
      bytes.resize(used + chunk);
      const ssize_t got = ::read(fd, bytes.data() + used, chunk);
      const int error = errno;
      bytes.resize(used + (got > 0 ? static_cast<size_t>(got) : 0));
      if (got < 0 && error == EINTR) continue;
      if (got < 0) return fail(FileReadError{static_cast<uint32_t>(error), false});
      if (got == 0) return bytes;
    }
  }

  IoStatus write_file_atomically(const std::u16string& path, std::string_view content) override {
    const std::string target = posix_path(path);
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos || slash + 1 == target.size())
      return fail(IoError::words(IoError::Kind::InvalidInput, "path has no parent"));
    const std::string parent = target.substr(0, slash);
    PELVORN_TRY(make_dirs(parent));
    const std::string temp =
        parent + "/." + target.substr(slash + 1) + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(IoError::os(errno_code()));
    Descriptor file(fd);
    while (!content.empty()) {
      const ssize_t put = ::write(fd, content.data(), content.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail(IoError::os(errno_code()));
      content.remove_prefix(static_cast<size_t>(put));
    }
    if (durable_ && ::fsync(fd) != 0) return fail(IoError::os(errno_code()));
    // Renamed while still open, as the Windows one does.
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(IoError::os(errno_code()));
    return ok_unit;
  }

  IoStatus create_dir_all(const std::u16string& dir) override { return make_dirs(posix_path(dir)); }

  Result<std::unique_ptr<Lock>, LockError> lock_file(const std::u16string& path) override {
    const int fd = ::open(posix_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(LockError{true, errno_code()});
    auto lock = std::make_unique<HeldLock>(fd);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return fail(LockError{false, errno_code()});
    }
    return std::unique_ptr<Lock>(std::move(lock));
  }

 private:
  // Closes the descriptor when it goes.
  class Descriptor {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

   private:
    int fd_;
  };
  // Closing the descriptor releases the lock.
  class HeldLock final : public Lock {
   public:
    explicit HeldLock(int fd) : file_(fd) {}

   private:
    Descriptor file_;
  };

  static uint32_t errno_code() { return static_cast<uint32_t>(errno); }

  static std::string posix_path(const std::u16string& path) {
    std::string p = to_utf8(path);
    for (char& c : p)
      if (c == '\\') c = '/';
    return p;
  }

  // mkdir -p: every missing folder from the top down; one that exists already is fine.
  static IoStatus make_dirs(const std::string& dir) {
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
      const std::string part = dir.substr(0, end);
      if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(IoError::os(errno_code()));
      if (end == std::string::npos) return ok_unit;
    }
  }

  bool durable_;
};

}  // namespace pelvorn::bench
