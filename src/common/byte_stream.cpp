#include "common/byte_stream.h"

#include <algorithm>

namespace pelvorn {
namespace {

bool valid_handle(win::Handle h) { return h != nullptr && h != win::INVALID_HANDLE; }

}  // namespace

bool interrupted(const IoError& e) {
  return e.kind == IoError::Kind::Os && e.os_code == win::WSAEINTR_;
}

IoStatus write_all(ByteSink& sink, std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    IoResult<size_t> r = sink.write(p, left);
    if (!r.ok()) {
      if (interrupted(r.error())) continue;
      return fail(std::move(r).error());
    }
    if (*r == 0)
      return fail(IoError::words(IoError::Kind::WriteZero, "failed to write whole buffer"));
    p += *r;
    left -= std::min(*r, left);
  }
  return ok_unit;
}

IoResult<size_t> StdInput::read(uint8_t* buffer, size_t size) {
  win::WinApi& api = win::win_api();
  win::Handle h = api.GetStdHandle(win::STD_INPUT_HANDLE_);
  if (!valid_handle(h)) return size_t{0};
  uint32_t got = 0;
  if (!api.ReadFile(h, buffer, static_cast<uint32_t>(std::min<size_t>(size, MAX_SYSTEM_IO)),
                    &got)) {
    uint32_t e = api.GetLastError();
    // The browser closing its end of the pipe, or no stream at all, is the end of input.
    if (e == win::ERROR_BROKEN_PIPE_ || e == win::ERROR_INVALID_HANDLE_) return size_t{0};
    return fail(IoError::os(e));
  }
  return static_cast<size_t>(got);
}

IoResult<size_t> HandleSink::write(const uint8_t* data, size_t size) {
  win::WinApi& api = win::win_api();
  uint32_t put = 0;
  if (!api.WriteFile(handle_, data, static_cast<uint32_t>(std::min<size_t>(size, MAX_SYSTEM_IO)),
                     &put)) {
    return fail(IoError::os(api.GetLastError()));
  }
  return static_cast<size_t>(put);
}

IoStatus HandleSink::flush() {
  win::WinApi& api = win::win_api();
  if (!api.FlushFileBuffers(handle_)) return fail(IoError::os(api.GetLastError()));
  return ok_unit;
}

IoResult<size_t> StdSink::write(const uint8_t* data, size_t size) {
  win::Handle h = win::win_api().GetStdHandle(which_);
  if (!valid_handle(h)) return size;
  IoResult<size_t> r = HandleSink(h).write(data, size);
  if (!r.ok() && r.error().kind == IoError::Kind::Os &&
      r.error().os_code == win::ERROR_INVALID_HANDLE_) {
    return size;
  }
  return r;
}

// Writes go straight to the handle, so once they returned the frame has left the process and
// there is nothing to flush. FlushFileBuffers is no substitute on a pipe: Windows makes it wait
// until the browser has read everything, and Wine fails it with ERROR_INVALID_PARAMETER.
IoStatus StdSink::flush() { return ok_unit; }

}  // namespace pelvorn
