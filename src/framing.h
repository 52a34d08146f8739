// Native-messaging framing: a 4-byte little-endian length, then that many bytes of body, on the
// host's raw standard input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"
#include "host_error.h"
#include "request_limits.h"

namespace pelvorn {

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

}  // namespace pelvorn
