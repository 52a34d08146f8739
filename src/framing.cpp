/*
 * Reads and writes native-messaging frames. read_native_message fills the 4-byte length and then
 * the body through read_some, which retries interrupted reads. Those reads go through InputBuffer,
 * which keeps bytes read past the current frame for the next call. An end of input before any
 * header byte means no message, while an end inside a header or body is an error.
 * write_native_message stops at its first failed step.
 */
#include "framing.h"

#include <algorithm>
#include <cstring>

namespace pelvorn {
namespace {

HostError read_error(const IoError& e) {
  return wrap_io_error(code::IO_ERROR, "Cannot read native message", e);
}
HostError read_error(const char* words) {
  return read_error(IoError::words(IoError::Kind::UnexpectedEof, words));
}
HostError write_error(const IoError& e) {
  return wrap_io_error(code::IO_ERROR, "Cannot write native response", e);
}

// One read, retried while the system reports an interruption.
IoResult<size_t> read_some(InputBuffer& input, uint8_t* out, size_t size) {
  for (;;) {
    IoResult<size_t> r = input.read(out, size);
    // Any other error, or any count including 0 for end of input, goes back to the caller.
    if (r.ok() || !interrupted(r.error())) return r;
  }
}

}  // namespace

IoResult<size_t> InputBuffer::read(uint8_t* out, size_t size) {
  if (size == 0) return size_t{0};
  if (begin_ == end_) {
    // A large read bypasses the buffer: a body goes straight into its own allocation.
    if (size >= buffer_.size()) return source_.read(out, size);
    // The buffer is refilled only once it is empty, so buffered bytes always come out first.
    IoResult<size_t> r = source_.read(buffer_.data(), buffer_.size());
    if (!r.ok()) return r;
    begin_ = 0;
    end_ = std::min(*r, buffer_.size());
    if (end_ == 0) return size_t{0};
  }
  // Only what is already buffered is served, so callers loop; reading 4 header bytes from 10
  // buffered leaves 6 for the body.
  size_t n = std::min(size, end_ - begin_);
  std::memcpy(out, buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

HostResult<std::optional<std::string>> read_native_message(InputBuffer& input) {
  uint8_t header[4];
  size_t have = 0;
  while (have < sizeof header) {
    IoResult<size_t> r = read_some(input, header + have, sizeof header - have);
    if (!r.ok()) return fail(read_error(r.error()));
    if (*r == 0) {
      if (have == 0) return std::optional<std::string>();
      return fail(read_error("truncated native message length"));
    }
    have += *r;
  }
  // Header bytes 10 00 00 00 give a length of 16.
  uint32_t length = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                    static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
  // A zero or oversized length is rejected before the body is allocated.
  if (length < 1 || length > MAX_NATIVE_MESSAGE_BYTES) {
    return fail(read_error(IoError::words(IoError::Kind::InvalidInput,
                                          "native message length is outside the allowed range")));
  }
  std::string body(length, '\0');
  auto* p = reinterpret_cast<uint8_t*>(body.data());
  size_t got = 0;
  while (got < length) {
    IoResult<size_t> r = read_some(input, p + got, length - got);
    if (!r.ok()) return fail(read_error(r.error()));
    if (*r == 0) return fail(read_error("failed to fill whole buffer"));
    got += *r;
  }
  return std::optional<std::string>(std::move(body));
}

HostStatus write_native_message(ByteSink& output, std::string_view body) {
  if (body.size() > MAX_SYSTEM_IO) {
    return fail(write_error(IoError::words(IoError::Kind::InvalidInput, "response too large")));
  }
  uint32_t length = static_cast<uint32_t>(body.size());
  char header[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                    static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
  IoStatus s = write_all(output, std::string_view(header, sizeof header));
  // Each step runs only after the one before it succeeded.
  if (s.ok()) s = write_all(output, body);
  if (s.ok()) s = output.flush();
  if (!s.ok()) return fail(write_error(s.error()));
  return ok_unit;
}

}  // namespace pelvorn
