// Bytes in and out of the host: the source and sink interfaces, writing a whole buffer, and the
// standard streams and file handles behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/io_error.h"
#include "win32/win_api.h"

namespace pelvorn {

// The most bytes one ReadFile or WriteFile call moves: its count is 32 bits.
inline constexpr uint32_t MAX_SYSTEM_IO = 0xFFFFFFFFu;

// The one error that Windows calls an interruption: the call is simply made again.
bool interrupted(const IoError& e);

// Where request bytes come from: the standard input, or a fake in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 bytes means the input has ended.
  virtual IoResult<size_t> read(uint8_t* buffer, size_t size) = 0;
};

// Where bytes go: the standard output or error, a file, or a fake in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes some of the bytes and tells how many; 0 means no progress.
  virtual IoResult<size_t> write(const uint8_t* data, size_t size) = 0;
  virtual IoStatus flush() = 0;
};

// Writes every byte, continuing after partial writes; a write without progress fails with
// "failed to write whole buffer".
IoStatus write_all(ByteSink& sink, std::string_view bytes);

// The standard input through ReadFile. A broken pipe or a missing handle is the end of input.
class StdInput : public ByteSource {
 public:
  IoResult<size_t> read(uint8_t* buffer, size_t size) override;
};

// A file handle through WriteFile and FlushFileBuffers. The handle stays owned by the caller.
class HandleSink : public ByteSink {
 public:
  explicit HandleSink(win::Handle handle) : handle_(handle) {}
  IoResult<size_t> write(const uint8_t* data, size_t size) override;
  IoStatus flush() override;

 private:
  win::Handle handle_;
};

// Standard output or error (STD_OUTPUT_HANDLE_, STD_ERROR_HANDLE_), unbuffered. A stream without
// a valid handle swallows everything, as a console program without that stream expects.
class StdSink : public ByteSink {
 public:
  explicit StdSink(uint32_t which) : which_(which) {}
  IoResult<size_t> write(const uint8_t* data, size_t size) override;
  IoStatus flush() override;

 private:
  uint32_t which_;
};

}  // namespace pelvorn
