// Owners of Windows handles, so that every handle is released on every path by construction.
#pragma once

#include <utility>

#include "win32/win_api.h"

namespace pelvorn::win {

// Holds one handle and releases it through Closer when it goes out of scope. `invalid` is the
// value that means "no handle" for this kind of handle; its type is the handle's (the table's
// Handle, or a typed one such as a window's).
template <class Closer>
class UniqueHandle {
 public:
  using Value = decltype(Closer::invalid());

  UniqueHandle() = default;
  explicit UniqueHandle(Value h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Value get() const { return h_; }
  bool valid() const { return Closer::valid(h_); }
  explicit operator bool() const { return valid(); }
  Value release() { return std::exchange(h_, Closer::invalid()); }
  void reset(Value h = Closer::invalid()) {
    Value old = std::exchange(h_, h);
    if (Closer::valid(old)) Closer::close(old);
  }

 private:
  Value h_ = Closer::invalid();
};

// A handle closed with CloseHandle: a file from CreateFileW (INVALID_HANDLE when none) or a
// mutex from CreateMutexW (null when none).
struct KernelHandleCloser {
  static Handle invalid() { return INVALID_HANDLE; }
  static bool valid(Handle h) { return h != INVALID_HANDLE && h != nullptr; }
  static void close(Handle h) { win_api().CloseHandle(h); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleCloser>;

// The closer of a handle that null means none of, released with Release.
template <class T, void (*Release)(T)>
struct NullIsNone {
  static T invalid() { return nullptr; }
  static bool valid(T h) { return h != nullptr; }
  static void close(T h) { Release(h); }
};

// Memory the platform allocated for the caller (a known folder's path), freed with CoTaskMemFree.
inline void co_task_mem_free(Handle h) { win_api().CoTaskMemFree(h); }
using UniqueCoTaskMem = UniqueHandle<NullIsNone<Handle, co_task_mem_free>>;

}  // namespace pelvorn::win
