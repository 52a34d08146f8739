// Framing over fake byte sources and sinks, and the standard streams through a replaced table.
#include "framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pelvorn {
namespace {

// Hands out the scripted chunks one read at a time (a chunk bigger than the read is split);
// an IoError chunk fails that read. Counts the bytes that were read.
class ScriptedSource : public ByteSource {
 public:
  // One scripted read: bytes handed out over as many reads as the caller's buffer size needs, or
  // an error that is given once and then dropped.
  struct Step {
    std::string bytes;
    std::optional<IoError> error;
  };
  // Each chunk becomes its own step, so chunk boundaries decide which bytes a single read can
  // return. Splitting a frame into one-byte chunks forces one read per byte.
  explicit ScriptedSource(std::vector<std::string> chunks) {
    for (auto& c : chunks) steps_.push_back({std::move(c), std::nullopt});
  }
  // The error step goes after every chunk given so far, so the failure comes only once those bytes
  // have been read.
  void fail_next_with(IoError e) { steps_.push_back({"", e}); }

  // An empty script reads as 0 bytes, which is the end of input. Example: a 7-byte step and a
  // 4-byte buffer give 4 bytes, then 3, and only then is the step removed.
  IoResult<size_t> read(uint8_t* buffer, size_t size) override {
    ++reads;
    if (steps_.empty()) return size_t{0};
    Step& s = steps_.front();
    if (s.error) {
      IoError e = *s.error;
      steps_.pop_front();
      return fail(e);
    }
    size_t n = std::min(size, s.bytes.size());
    std::memcpy(buffer, s.bytes.data(), n);
    bytes_read += n;
    s.bytes.erase(0, n);
    if (s.bytes.empty()) steps_.pop_front();
    return n;
  }

  // reads counts every call, including failed and end-of-input ones. bytes_read counts only the
  // bytes copied out, which lets a test prove that no body byte was taken.
  size_t reads = 0;
  size_t bytes_read = 0;

 private:
  std::deque<Step> steps_;
};

// Accepts at most `chunk` bytes per write; `zero_after` writes later it makes no progress.
class RecordingSink : public ByteSink {
 public:
  // A set write_error fails every write, and zero_after at 0 reports no progress. Otherwise a
  // positive zero_after counts down and at most chunk bytes are kept. With zero_after at 1, the
  // first write goes through and every later one returns 0.
  IoResult<size_t> write(const uint8_t* data, size_t size) override {
    ++writes;
    if (write_error) return fail(*write_error);
    if (zero_after == 0) return size_t{0};
    if (zero_after > 0) --zero_after;
    size_t n = std::min(size, chunk);
    bytes.append(reinterpret_cast<const char*>(data), n);
    return n;
  }
  IoStatus flush() override {
    ++flushes;
    if (flush_error) return fail(*flush_error);
    return ok_unit;
  }
  std::string bytes;
  size_t chunk = SIZE_MAX;
  int zero_after = -1;
  int writes = 0;
  int flushes = 0;
  std::optional<IoError> write_error;
  std::optional<IoError> flush_error;
};

// The four bytes go least significant first: header(10) is 0A 00 00 00, the bytes the response
// test expects before its body.
std::string header(uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}
std::string frame(const std::string& body) {
  return header(static_cast<uint32_t>(body.size())) + body;
}

// Checks that the read failed with IO_ERROR and returns the message. On an unexpected success it
// still returns an empty string, so the caller's comparison fails too.
std::string read_error_text(const HostResult<std::optional<std::string>>& r) {
  EXPECT_FALSE(r.ok());
  if (r.ok()) return {};
  EXPECT_STREQ(r.error().code, code::IO_ERROR);
  return r.error().message;
}

// Eleven one-byte reads make one frame, so the reader must keep asking until all 4 header bytes
// and 7 body bytes are in. The next call then meets end of input at a frame boundary and gives no
// message rather than an error.
TEST(Framing, FrameSplitOverManyReads) {
  std::string wire = frame("{\"a\":1}");
  std::vector<std::string> chunks;
  for (char c : wire) chunks.emplace_back(1, c);
  ScriptedSource src(chunks);
  InputBuffer in(src);
  auto m = read_native_message(in);
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->has_value());
  EXPECT_EQ(**m, "{\"a\":1}");
  auto end = read_native_message(in);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

// All three frames come from a single read, and reads stays at 1. The later messages come from
// buffered bytes, not from asking the source again.
TEST(Framing, SeveralFramesInOneReadStayBuffered) {
  ScriptedSource src({frame("one") + frame("two") + frame("three")});
  InputBuffer in(src);
  for (const char* want : {"one", "two", "three"}) {
    auto m = read_native_message(in);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_EQ(**m, want);
  }
  EXPECT_EQ(src.reads, 1u);
  auto end = read_native_message(in);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

// A body of exactly MAX_NATIVE_MESSAGE_BYTES is still accepted, and it arrives split after 1000
// bytes so it must be assembled across reads.
TEST(Framing, LargestBodyIsAccepted) {
  std::string body(MAX_NATIVE_MESSAGE_BYTES, 'x');
  ScriptedSource src({header(MAX_NATIVE_MESSAGE_BYTES), body.substr(0, 1000), body.substr(1000)});
  InputBuffer in(src);
  auto m = read_native_message(in);
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->size(), MAX_NATIVE_MESSAGE_BYTES);
  EXPECT_TRUE(**m == body);
}

TEST(Framing, LengthOutsideTheRangeReadsNoBodyByte) {
  // Zero, one past the maximum and the largest 32-bit value are all rejected. Zero counts as out
  // of range, so an empty message is never valid.
  for (uint32_t n : {0u, MAX_NATIVE_MESSAGE_BYTES + 1, 0xFFFFFFFFu}) {
    // The body bytes arrive in a later read: none of them may be taken.
    ScriptedSource src({header(n), std::string(64, 'x')});
    InputBuffer in(src);
    EXPECT_EQ(read_error_text(read_native_message(in)),
              "Cannot read native message: native message length is outside the allowed range")
        << n;
    // Only the four header bytes were read, so the length is checked before any body byte is
    // requested.
    EXPECT_EQ(src.bytes_read, 4u) << n;
  }
}

TEST(Framing, EndOfInputInsideTheHeaderOrBody) {
  // One to three header bytes followed by end of input give the truncated-length error, not the
  // clean end that zero bytes would give.
  for (size_t have : {1u, 2u, 3u}) {
    ScriptedSource src({header(10).substr(0, have)});
    InputBuffer in(src);
    EXPECT_EQ(read_error_text(read_native_message(in)),
              "Cannot read native message: truncated native message length");
  }
  // The header promises 10 body bytes but only 5 arrive, which gives an error distinct from a
  // short header.
  ScriptedSource src({header(10) + "12345"});
  InputBuffer in(src);
  EXPECT_EQ(read_error_text(read_native_message(in)),
            "Cannot read native message: failed to fill whole buffer");
}

TEST(Framing, EndOfInputAtABoundaryAfterAFrame) {
  ScriptedSource src({frame("x")});
  InputBuffer in(src);
  ASSERT_TRUE(read_native_message(in).ok());
  auto end = read_native_message(in);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

TEST(Framing, ReadFailureCarriesTheSystemText) {
  // FormatMessageW is unavailable natively, so the text is the fallback form with the number.
  for (bool in_body : {false, true}) {
    // With in_body false the failure hits the header read. With it true, two body bytes are read
    // first and the failure hits the rest.
    ScriptedSource src(in_body ? std::vector<std::string>{header(10) + "12"}
                               : std::vector<std::string>{});
    src.fail_next_with(IoError::os(1117));
    InputBuffer in(src);
    std::string text = read_error_text(read_native_message(in));
    EXPECT_EQ(text.rfind("Cannot read native message: ", 0), 0u) << text;
    EXPECT_NE(text.find("(os error 1117)"), std::string::npos) << text;
  }
}

// The interrupted read is not reported: the reader asks again, gets 0 bytes and returns end of
// input.
TEST(Framing, InterruptedReadIsRetried) {
  ScriptedSource src({});
  src.fail_next_with(IoError::os(win::WSAEINTR_));
  InputBuffer in(src);
  auto end = read_native_message(in);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

// The response goes out as two writes, header then body, followed by exactly one flush.
TEST(Framing, ResponseIsLengthBodyAndFlush) {
  RecordingSink sink;
  ASSERT_TRUE(write_native_message(sink, "0123456789").ok());
  EXPECT_EQ(sink.bytes, std::string("\x0A\x00\x00\x00", 4) + "0123456789");
  EXPECT_EQ(sink.writes, 2);
  EXPECT_EQ(sink.flushes, 1);
}

// With 3 bytes per write, the 4-byte header takes writes of 3 and 1, and the 10-byte body takes 3,
// 3, 3 and 1.
TEST(Framing, PartialWritesAreContinued) {
  RecordingSink sink;
  sink.chunk = 3;
  ASSERT_TRUE(write_native_message(sink, "0123456789").ok());
  EXPECT_EQ(sink.bytes, frame("0123456789"));
}

TEST(Framing, WriteFailures) {
  RecordingSink zero;
  // The header goes through in one write, then the body write returns 0. That fails with the
  // whole-buffer message rather than looping forever.
  zero.zero_after = 1;
  auto r = write_native_message(zero, "abc");
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, code::IO_ERROR);
  EXPECT_EQ(r.error().message, "Cannot write native response: failed to write whole buffer");

  RecordingSink broken;
  broken.write_error = IoError::os(232);
  r = write_native_message(broken, "abc");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("Cannot write native response: ", 0), 0u);
  EXPECT_NE(r.error().message.find("(os error 232)"), std::string::npos);

  // Writes succeed here, so the failure comes from the flush, and its number still reaches the
  // message.
  RecordingSink unflushable;
  unflushable.flush_error = IoError::os(5);
  r = write_native_message(unflushable, "abc");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("(os error 5)"), std::string::npos);
}

// --- The standard streams through the table.

struct FakeStreams {
  // The table entries below are captureless lambdas, so the state they read and change lives in
  // these static members.
  static inline std::string input;
  static inline size_t input_pos = 0;
  static inline uint32_t read_error = 0;  // reported once the input is used up
  static inline std::string output;
  static inline uint32_t last_error = 0;
  static inline win::Handle std_handle = reinterpret_cast<win::Handle>(0x10);
  static inline uint32_t write_error = 0;

  // Resets the input, output, errors and handle, then points the table's entries at the fakes.
  // Each test calls it on a fresh ScopedWinApi.
  static void install(win::WinApi& api) {
    input.clear();
    input_pos = 0;
    read_error = 0;
    output.clear();
    write_error = 0;
    std_handle = reinterpret_cast<win::Handle>(0x10);
    api.GetLastError = [] { return last_error; };
    api.GetStdHandle = [](uint32_t) { return std_handle; };
    // read_error is reported only once the input is used up. Before that, a read copies as much as
    // fits, and at the end with no error it succeeds with 0 bytes.
    api.ReadFile = [](win::Handle, void* buf, uint32_t size, uint32_t* got) -> int32_t {
      *got = 0;
      if (input_pos == input.size() && read_error) {
        last_error = read_error;
        return 0;
      }
      size_t n = std::min<size_t>(size, input.size() - input_pos);
      std::memcpy(buf, input.data() + input_pos, n);
      input_pos += n;
      *got = static_cast<uint32_t>(n);
      return 1;
    };
    // A set write_error makes WriteFile and FlushFileBuffers fail and becomes what GetLastError
    // returns. Otherwise every byte is taken in one call.
    api.WriteFile = [](win::Handle, const void* buf, uint32_t size, uint32_t* put) -> int32_t {
      *put = 0;
      if (write_error) {
        last_error = write_error;
        return 0;
      }
      output.append(static_cast<const char*>(buf), size);
      *put = size;
      return 1;
    };
    api.FlushFileBuffers = [](win::Handle) -> int32_t {
      if (write_error) {
        last_error = write_error;
        return 0;
      }
      return 1;
    };
  }
};

// After a complete frame, both errors read as end of input: the frame is returned, then no message
// and no error.
TEST(StdStreams, BrokenPipeAndInvalidHandleAreEndOfInput) {
  for (uint32_t e : {win::ERROR_BROKEN_PIPE_, win::ERROR_INVALID_HANDLE_}) {
    win::ScopedWinApi scope;
    FakeStreams::install(scope.api());
    FakeStreams::input = frame("hi");
    FakeStreams::read_error = e;
    StdInput src;
    InputBuffer in(src);
    auto m = read_native_message(in);
    ASSERT_TRUE(m.ok() && m->has_value());
    auto end = read_native_message(in);
    ASSERT_TRUE(end.ok()) << e;
    EXPECT_FALSE(end->has_value());
  }
}

// Any other read error is a failure; ERROR_ACCESS_DENIED_ shows in the text as number 5.
TEST(StdStreams, OtherReadErrorsFail) {
  win::ScopedWinApi scope;
  FakeStreams::install(scope.api());
  FakeStreams::read_error = win::ERROR_ACCESS_DENIED_;
  StdInput src;
  InputBuffer in(src);
  EXPECT_NE(read_error_text(read_native_message(in)).find("(os error 5)"), std::string::npos);
}

// An invalid or null standard handle makes input look empty, and output discards the response
// while reporting success.
TEST(StdStreams, MissingHandleReadsAsEndAndSwallowsWrites) {
  for (win::Handle h : {win::INVALID_HANDLE, static_cast<win::Handle>(nullptr)}) {
    win::ScopedWinApi scope;
    FakeStreams::install(scope.api());
    FakeStreams::std_handle = h;
    StdInput src;
    InputBuffer in(src);
    auto end = read_native_message(in);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
    StdSink out(win::STD_OUTPUT_HANDLE_);
    EXPECT_TRUE(write_native_message(out, "{}").ok());
    EXPECT_EQ(FakeStreams::output, "");
  }
}

// The same sink first swallows ERROR_INVALID_HANDLE_, then reports ERROR_BROKEN_PIPE_ with number
// 109 in the message.
TEST(StdStreams, InvalidHandleErrorOnWriteIsSwallowedOthersAreNot) {
  win::ScopedWinApi scope;
  FakeStreams::install(scope.api());
  FakeStreams::write_error = win::ERROR_INVALID_HANDLE_;
  StdSink out(win::STD_OUTPUT_HANDLE_);
  EXPECT_TRUE(write_native_message(out, "{}").ok());
  FakeStreams::write_error = win::ERROR_BROKEN_PIPE_;
  auto r = write_native_message(out, "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("(os error 109)"), std::string::npos);
}

// With no error set, the standard output receives exactly the framed response.
TEST(StdStreams, ResponseReachesTheStandardOutput) {
  win::ScopedWinApi scope;
  FakeStreams::install(scope.api());
  StdSink out(win::STD_OUTPUT_HANDLE_);
  ASSERT_TRUE(write_native_message(out, "{\"ok\":true}").ok());
  EXPECT_EQ(FakeStreams::output, frame("{\"ok\":true}"));
}

}  // namespace
}  // namespace pelvorn
