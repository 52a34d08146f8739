// The table of the native build, where no Windows exists: every call fails with
// ERROR_NOT_SUPPORTED until a test puts a fake in its place.
#include "win32/win_api.h"

namespace pelvorn::win {
namespace {

// Kept per thread, so GetLastError reports only the failure of a call made on the same thread; it
// reads 0 until some entry fails.
thread_local uint32_t g_last_error = 0;
// Records ERROR_NOT_SUPPORTED_ and returns 0, which is the failure result of every BOOL-style
// entry and a length of 0 for FormatMessageW and GetWindowsDirectoryW.
int32_t fail() {
  g_last_error = ERROR_NOT_SUPPORTED_;
  return 0;
}
// INVALID_HANDLE is the failure value of CreateFileW and GetStdHandle; CreateDCW and CreateMutexW
// fail with null instead, so they call fail() and return nullptr themselves.
Handle fail_handle() {
  g_last_error = ERROR_NOT_SUPPORTED_;
  return INVALID_HANDLE;
}

WinApi unavailable_table() {
  WinApi t{};
  // The path is set to null, so the memory owner that receives it holds nothing and frees nothing.
  t.SHGetKnownFolderPath_LocalAppData = [](char16_t** p) -> int32_t {
    *p = nullptr;
    return static_cast<int32_t>(0x80004001u);  // E_NOTIMPL
  };
  t.CoTaskMemFree = [](void*) {};
  // Pure counting needs no platform, so this entry really works: it counts UTF-16 units up to the
  // NUL, and a null text counts 0.
  t.lstrlenW = [](const char16_t* s) {
    int n = 0;
    while (s && s[n]) ++n;
    return n;
  };
  t.GetLastError = [] { return g_last_error; };
  t.GetCurrentProcessId = []() -> uint32_t { return 4242; };
  t.GetSystemTimePreciseAsFileTime = [](uint64_t* f) { *f = 0; };
  // The counter stays at 0 with a frequency of 1, so any elapsed time comes out 0 and dividing by
  // the frequency never divides by zero.
  t.QueryPerformanceCounter = [](int64_t* c) -> int32_t {
    *c = 0;
    return 1;
  };
  t.QueryPerformanceFrequency = [](int64_t* f) -> int32_t {
    *f = 1;
    return 1;
  };
  t.FormatMessageW = [](uint32_t, void*, uint32_t, uint32_t, char16_t*, uint32_t) -> uint32_t {
    return static_cast<uint32_t>(fail());
  };
  t.GetModuleHandleW = [](const char16_t*) -> void* { return nullptr; };
  t.GetStdHandle = [](uint32_t) { return fail_handle(); };
  t.CreateFileW = [](const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return fail_handle();
  };
  // Each output count is zeroed before failing, so a caller that reads it after a failure sees 0
  // rather than whatever was there.
  t.ReadFile = [](Handle, void*, uint32_t, uint32_t* r) {
    *r = 0;
    return fail();
  };
  t.WriteFile = [](Handle, const void*, uint32_t, uint32_t* w) {
    *w = 0;
    return fail();
  };
  t.FlushFileBuffers = [](Handle) { return fail(); };
  // Closing succeeds without effect, so handle owners can release on every path.
  t.CloseHandle = [](Handle) -> int32_t { return 1; };
  t.GetFileSizeEx = [](Handle, int64_t* s) {
    *s = 0;
    return fail();
  };
  t.CreateDirectoryW = [](const char16_t*) { return fail(); };
  t.MoveFileExW = [](const char16_t*, const char16_t*, uint32_t) { return fail(); };
  t.LockFileEx = [](Handle, uint32_t, uint32_t, uint32_t) { return fail(); };
  t.GetFileAttributeTag = [](Handle, uint32_t*, uint32_t*) { return fail(); };
  t.EnumPrintersW = [](uint32_t, const char16_t*, uint32_t, uint8_t*, uint32_t, uint32_t* n,
                       uint32_t* r) {
    *n = 0;
    *r = 0;
    return fail();
  };
  t.OpenPrinterW = [](const char16_t*, Handle* h) {
    *h = nullptr;
    return fail();
  };
  t.GetPrinterW = [](Handle, uint32_t, uint8_t*, uint32_t, uint32_t* n) {
    *n = 0;
    return fail();
  };
  t.GetJobW = [](Handle, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t* n) {
    *n = 0;
    return fail();
  };
  t.ClosePrinter = [](Handle) -> int32_t { return 1; };
  t.GetDefaultPrinterW = [](char16_t*, uint32_t* s) {
    *s = 0;
    return fail();
  };
  t.CreateDCW = [](const char16_t*) -> Handle {
    fail();
    return nullptr;
  };
  t.GetDeviceCaps = [](Handle, int) { return 0; };
  t.StartDocW = [](Handle, const char16_t*) { return fail(); };
  t.StartPage = [](Handle) { return fail(); };
  t.StretchDIBits = [](Handle, int, int, int, int, int, int, const void*) { return fail(); };
  t.EndPage = [](Handle) { return fail(); };
  t.EndDoc = [](Handle) { return fail(); };
  t.AbortDoc = [](Handle) { return fail(); };
  t.DeleteDC = [](Handle) -> int32_t { return 1; };
  // RegGetValueW reports its error as its result, not through GetLastError, so it answers as if
  // the value did not exist.
  t.RegGetValueW = [](const char16_t*, const char16_t*, uint32_t, void*, uint32_t*) -> int32_t {
    return ERROR_FILE_NOT_FOUND_;
  };
  t.CreateMutexW = [](const char16_t*) -> Handle {
    fail();
    return nullptr;
  };
  t.Sleep = [](uint32_t) {};
  // The native build digests with OpenSSL; these are here so that the table is whole.
  t.BCryptOpenSha256 = [](void** alg) -> int32_t {
    *alg = nullptr;
    return static_cast<int32_t>(0xC00000BBu);  // STATUS_NOT_SUPPORTED
  };
  t.BCryptCreateHash = [](void*, void** hash) -> int32_t {
    *hash = nullptr;
    return static_cast<int32_t>(0xC00000BBu);
  };
  t.BCryptHashData = [](void*, const uint8_t*, uint32_t) -> int32_t {
    return static_cast<int32_t>(0xC00000BBu);
  };
  t.BCryptFinishHash = [](void*, uint8_t*, uint32_t) -> int32_t {
    return static_cast<int32_t>(0xC00000BBu);
  };
  t.BCryptDestroyHash = [](void*) -> int32_t { return 0; };
  t.BCryptCloseAlgorithmProvider = [](void*) -> int32_t { return 0; };
  t.GetWindowsDirectoryW = [](char16_t*, uint32_t) -> uint32_t {
    return static_cast<uint32_t>(fail());
  };
  t.GetFileAttributesW = [](const char16_t*) -> uint32_t {
    fail();
    return INVALID_FILE_ATTRIBUTES_;
  };
  return t;
}

}  // namespace

WinApi& win_api() {
  // Built once on first use; tests overwrite entries of this one object through the returned
  // reference, and ScopedWinApi copies the whole table back.
  static WinApi table = unavailable_table();
  return table;
}

}  // namespace pelvorn::win
