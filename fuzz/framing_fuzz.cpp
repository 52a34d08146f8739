// Arbitrary bytes as the host's standard input, handed out by ReadFile in chunks of fuzz-chosen
// sizes, with interruptions and a chosen way for the input to end. read_native_message must yield
// exactly the frames of the byte stream in order, end only at a frame boundary, and fail with the
// framing error where the stream breaks the rules. Every body is written back through the
// standard output in partial writes and framed as its length and itself; a write that fails ends
// the loop with the write error after a prefix of the frame, a stream without a handle swallows
// everything.
//
// Input: byte 0 chooses how the input ends, whether the standard streams have handles and which
// write goes wrong how; byte 1 seeds the chunk sizes; the rest is the stream.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "fuzz_support.h"
#include "win32/win_api.h"

namespace {

using namespace pelvorn;
using fuzzing::check;

enum class Ending { Eof, BrokenPipe, InvalidHandle, Failure };
// What happens to the chosen WriteFile call.
enum class WriteTrouble { None, Failure, InvalidHandle, NoProgress };

win::Handle const STDIN_HANDLE = reinterpret_cast<win::Handle>(0x1001);
win::Handle const STDOUT_HANDLE = reinterpret_cast<win::Handle>(0x1002);
constexpr uint32_t READ_FAILURE_CODE = 5;     // access denied: neither an end nor an interruption
constexpr uint32_t WRITE_FAILURE_CODE = 232;  // the pipe is being closed

// The fake streams' state; the table entries are plain functions, so it lives here.
struct Streams {
  std::string_view input;
  size_t pos = 0;
  Ending ending = Ending::Eof;
  bool no_stdin = false;
  bool no_stdout = false;
  WriteTrouble trouble = WriteTrouble::None;
  unsigned troubled_write = 0;  // counted from 1
  unsigned writes = 0;
  uint32_t rng = 0;
  uint32_t last_error = 0;
  std::string output;
} g;

uint32_t next_random() {
  g.rng = g.rng * 1103515245u + 12345u;
  return g.rng >> 16;
}

// Small reads mostly, so that headers and bodies split anywhere; sometimes all that is asked.
uint32_t chunk(uint32_t asked) {
  const uint32_t r = next_random();
  const uint32_t n = r % 4 == 0 ? asked : 1 + r % 7;
  return n < asked ? n : asked;
}

win::Handle fake_get_std_handle(uint32_t which) {
  if (which == win::STD_INPUT_HANDLE_) return g.no_stdin ? win::INVALID_HANDLE : STDIN_HANDLE;
  if (which == win::STD_OUTPUT_HANDLE_) return g.no_stdout ? win::INVALID_HANDLE : STDOUT_HANDLE;
  return win::INVALID_HANDLE;
}

int32_t fake_read_file(win::Handle h, void* buffer, uint32_t size, uint32_t* read) {
  check(h == STDIN_HANDLE && size > 0);
  *read = 0;
  if (next_random() % 16 == 0) {  // an interrupted read is repeated, never seen by the caller
    g.last_error = win::WSAEINTR_;
    return 0;
  }
  if (g.pos == g.input.size()) {
    switch (g.ending) {
      case Ending::Eof: return 1;  // what Wine does at the end of a pipe
      case Ending::BrokenPipe: g.last_error = win::ERROR_BROKEN_PIPE_; return 0;
      case Ending::InvalidHandle: g.last_error = win::ERROR_INVALID_HANDLE_; return 0;
      case Ending::Failure: g.last_error = READ_FAILURE_CODE; return 0;
    }
  }
  const uint32_t left = static_cast<uint32_t>(g.input.size() - g.pos);
  const uint32_t n = chunk(size < left ? size : left);
  std::memcpy(buffer, g.input.data() + g.pos, n);
  g.pos += n;
  *read = n;
  return 1;
}

int32_t fake_write_file(win::Handle h, const void* buffer, uint32_t size, uint32_t* written) {
  check(h == STDOUT_HANDLE);
  *written = 0;
  if (++g.writes == g.troubled_write) {
    switch (g.trouble) {
      case WriteTrouble::None: break;
      case WriteTrouble::Failure: g.last_error = WRITE_FAILURE_CODE; return 0;
      case WriteTrouble::InvalidHandle: g.last_error = win::ERROR_INVALID_HANDLE_; return 0;
      case WriteTrouble::NoProgress: return 1;
    }
  }
  const uint32_t n = size == 0 ? 0 : chunk(size);
  g.output.append(static_cast<const char*>(buffer), n);
  *written = n;
  return 1;
}

uint32_t fake_get_last_error() { return g.last_error; }

// What the stream holds, frame by frame, worked out directly from its bytes.
struct Expected {
  std::vector<std::string_view> bodies;
  std::optional<std::string> error;  // the whole message; "" for an os error at the end
};

Expected frames_of(std::string_view s, bool input_fails_at_end) {
  Expected e;
  const std::string lead = "Cannot read native message: ";
  size_t p = 0;
  for (;;) {
    const size_t left = s.size() - p;
    if (left == 0) {
      if (input_fails_at_end) e.error = "";
      return e;
    }
    if (left < 4) {
      e.error = input_fails_at_end ? "" : lead + "truncated native message length";
      return e;
    }
    const uint32_t length = static_cast<uint8_t>(s[p]) | static_cast<uint8_t>(s[p + 1]) << 8 |
                            static_cast<uint8_t>(s[p + 2]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(s[p + 3])) << 24;
    if (length == 0 || length > MAX_NATIVE_MESSAGE_BYTES) {
      e.error = lead + "native message length is outside the allowed range";
      return e;
    }
    if (left - 4 < length) {
      e.error = input_fails_at_end ? "" : lead + "failed to fill whole buffer";
      return e;
    }
    e.bodies.push_back(s.substr(p + 4, length));
    p += 4 + length;
  }
}

std::string frame(std::string_view body) {
  const auto n = static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24)};
  out += body;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  g = Streams{};
  g.ending = static_cast<Ending>(data[0] & 3);
  g.no_stdin = (data[0] & 4) != 0;
  g.no_stdout = (data[0] & 8) != 0;
  g.trouble = static_cast<WriteTrouble>(data[0] >> 4 & 3);
  g.troubled_write = 1 + (data[0] >> 6);
  g.rng = data[1];
  g.input = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);

  win::ScopedWinApi scoped;
  scoped.api().GetStdHandle = fake_get_std_handle;
  scoped.api().ReadFile = fake_read_file;
  scoped.api().WriteFile = fake_write_file;
  scoped.api().GetLastError = fake_get_last_error;

  // Standard input without a handle reads as an empty stream, whatever the pipe would hold.
  const Expected expected =
      g.no_stdin ? Expected{} : frames_of(g.input, g.ending == Ending::Failure);
  StdInput source;
  InputBuffer input(source);
  StdSink output(win::STD_OUTPUT_HANDLE_);
  std::string written;
  size_t count = 0;
  for (;;) {
    HostResult<std::optional<std::string>> message = read_native_message(input);
    if (!message.ok()) {
      check(expected.error.has_value() && count == expected.bodies.size());
      const HostError& e = message.error();
      check(e.code == std::string_view(code::IO_ERROR));
      if (expected.error->empty()) {
        check(e.message.starts_with("Cannot read native message: ") &&
              e.message.find("(os error 5)") != std::string::npos);
      } else {
        check(e.message == *expected.error);
      }
      break;
    }
    if (!message->has_value()) {
      check(!expected.error && count == expected.bodies.size());
      break;
    }
    check(count < expected.bodies.size() && **message == expected.bodies[count]);
    const std::string framed = frame(**message);
    const std::string before = g.output;
    const unsigned writes_before = g.writes;
    HostStatus sent = write_native_message(output, **message);
    ++count;
    if (g.no_stdout) {  // a stream without a handle swallows everything
      check(sent.ok() && g.output.empty());
      continue;
    }
    check(before == written);
    const bool troubled = g.trouble != WriteTrouble::None && writes_before < g.troubled_write &&
                          g.writes >= g.troubled_write;
    if (!troubled) {
      check(sent.ok());
      written += framed;
      continue;
    }
    if (g.trouble == WriteTrouble::InvalidHandle) {
      // The handle gone in mid-frame: that write's bytes are taken as written, the rest follow.
      check(sent.ok() && g.output.size() < before.size() + framed.size());
      written = g.output;
      continue;
    }
    check(!sent.ok() && sent.error().code == std::string_view(code::IO_ERROR));
    const std::string& m = sent.error().message;
    if (g.trouble == WriteTrouble::Failure) {
      check(m.starts_with("Cannot write native response: ") &&
            m.find("(os error 232)") != std::string::npos);
    } else {
      check(m == "Cannot write native response: failed to write whole buffer");
    }
    // What left the process is the start of the frame; the loop ends here, as the host does.
    check(g.output.size() < before.size() + framed.size() &&
          g.output == before + framed.substr(0, g.output.size() - before.size()));
    return 0;
  }
  check(g.output == written);
  return 0;
}
