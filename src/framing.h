// Native-messaging framing: a 4-byte little-endian length, then that many bytes of body, on the
// host's raw standard input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_error.h"
#include "request_limits.h"
#include "win32/win_api.h"

namespace pelvorn {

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

// The read buffer in front of the standard input: the bytes of a following frame that arrive
// with the current one stay here for the next call.
class InputBuffer {
 public:
  static constexpr size_t CAPACITY = 8192;
  explicit InputBuffer(ByteSource& source) : source_(source), buffer_(CAPACITY) {}

  // Up to `size` bytes, buffered ones first; 0 means the input has ended.
  IoResult<size_t> read(uint8_t* out, size_t size);

 private:
  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// The body of the next request, nullopt at the end of input, or IO_ERROR
// "Cannot read native message: {}".
HostResult<std::optional<std::string>> read_native_message(InputBuffer& input);

// Length, body, flush; IO_ERROR "Cannot write native response: {}" on failure.
HostStatus write_native_message(ByteSink& output, std::string_view body);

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
