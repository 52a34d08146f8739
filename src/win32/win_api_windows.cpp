// The production table: every entry is the real Windows call, with the fixed arguments that the
// table's declaration names filled in here.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winspool.h>
#include <bcrypt.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "win32/lazy_binding.h"
#include "win32/win_api.h"

namespace pelvorn::win {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(PrinterInfo4View) == sizeof(PRINTER_INFO_4W));
static_assert(offsetof(PrinterInfo4View, pPrinterName) == offsetof(PRINTER_INFO_4W, pPrinterName));
static_assert(offsetof(PrinterInfo6View, dwStatus) == offsetof(PRINTER_INFO_6, dwStatus));
static_assert(sizeof(JobInfo1View) == sizeof(JOB_INFO_1W));
static_assert(sizeof(JOB_INFO_1W) == JOB_INFO_1_BYTES);
static_assert(offsetof(JobInfo1View, Status) == offsetof(JOB_INFO_1W, Status));

wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

int32_t known_folder(char16_t** path) {
  PWSTR p = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &p);
  *path = reinterpret_cast<char16_t*>(p);
  return hr;
}
void co_free(void* p) { CoTaskMemFree(p); }
int str_len(const char16_t* s) { return lstrlenW(W(s)); }
uint32_t last_error() { return GetLastError(); }
uint32_t process_id() { return GetCurrentProcessId(); }
void precise_time(uint64_t* out) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  *out = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
int32_t perf_counter(int64_t* c) {
  LARGE_INTEGER v;
  BOOL ok = QueryPerformanceCounter(&v);
  *c = v.QuadPart;
  return ok;
}
int32_t perf_frequency(int64_t* f) {
  LARGE_INTEGER v;
  BOOL ok = QueryPerformanceFrequency(&v);
  *f = v.QuadPart;
  return ok;
}
uint32_t format_message(uint32_t flags, void* module, uint32_t id, uint32_t lang, char16_t* buf,
                        uint32_t size) {
  return FormatMessageW(flags, module, id, lang, W(buf), size, nullptr);
}
void* module_handle(const char16_t* name) { return GetModuleHandleW(W(name)); }
Handle std_handle(uint32_t which) { return GetStdHandle(which); }
Handle create_file(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                   uint32_t flags) {
  return CreateFileW(W(path), access, share, nullptr, disposition, flags, nullptr);
}
int32_t read_file(Handle h, void* buf, uint32_t n, uint32_t* got) {
  DWORD r = 0;
  BOOL ok = ReadFile(h, buf, n, &r, nullptr);
  *got = r;
  return ok;
}
int32_t write_file(Handle h, const void* buf, uint32_t n, uint32_t* put) {
  DWORD w = 0;
  BOOL ok = WriteFile(h, buf, n, &w, nullptr);
  *put = w;
  return ok;
}
int32_t flush_file(Handle h) { return FlushFileBuffers(h); }
int32_t close_handle(Handle h) { return CloseHandle(h); }
int32_t file_size(Handle h, int64_t* size) {
  LARGE_INTEGER v{};
  BOOL ok = GetFileSizeEx(h, &v);
  *size = v.QuadPart;
  return ok;
}
int32_t create_directory(const char16_t* path) { return CreateDirectoryW(W(path), nullptr); }
int32_t move_file(const char16_t* from, const char16_t* to, uint32_t flags) {
  return MoveFileExW(W(from), W(to), flags);
}
int32_t lock_file(Handle h, uint32_t flags, uint32_t low, uint32_t high) {
  OVERLAPPED ov{};
  return LockFileEx(h, flags, 0, low, high, &ov);
}
int32_t attribute_tag(Handle h, uint32_t* attributes, uint32_t* tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  BOOL ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
  *attributes = info.FileAttributes;
  *tag = info.ReparseTag;
  return ok;
}
// The functions that only printing, the queue list, a job's state or a digest need come from their
// DLL on first use instead of from the program's imports: a start then loads none of winspool.drv,
// gdi32 and bcrypt, and a hello does not wait for them (under Wine winspool.drv alone costs more
// than a bare program's whole start). A DLL or function that cannot be had fails the call as its
// Windows error, which GetLastError then reports.
struct Binding {
  Binding(const char* name, const char16_t* from, const char16_t* first = nullptr)
      : function(name), dll(from), export_name(name), before(first) {}

  const char* function;  // the table's name for it
  const char16_t* dll;
  const char* export_name;  // the function's own name, but while a test binds another
  // A DLL loaded first. Wine's GDI finds a print queue only among those that winspool.drv wrote
  // into the registry when it was loaded in the process, so CreateDCW needs it loaded (Windows's
  // GDI loads the spooler by itself).
  const char16_t* before;
  std::atomic<void*> found{nullptr};
};

Binding g_bindings[] = {
    {"EnumPrintersW", u"winspool.drv"},
    {"OpenPrinterW", u"winspool.drv"},
    {"GetPrinterW", u"winspool.drv"},
    {"GetJobW", u"winspool.drv"},
    {"ClosePrinter", u"winspool.drv"},
    {"GetDefaultPrinterW", u"winspool.drv"},
    {"CreateDCW", u"gdi32.dll", u"winspool.drv"},
    {"GetDeviceCaps", u"gdi32.dll"},
    {"StartDocW", u"gdi32.dll"},
    {"StartPage", u"gdi32.dll"},
    {"StretchDIBits", u"gdi32.dll"},
    {"EndPage", u"gdi32.dll"},
    {"EndDoc", u"gdi32.dll"},
    {"AbortDoc", u"gdi32.dll"},
    {"DeleteDC", u"gdi32.dll"},
    {"BCryptOpenAlgorithmProvider", u"bcrypt.dll"},
    {"BCryptCreateHash", u"bcrypt.dll"},
    {"BCryptHashData", u"bcrypt.dll"},
    {"BCryptFinishHash", u"bcrypt.dll"},
    {"BCryptDestroyHash", u"bcrypt.dll"},
    {"BCryptCloseAlgorithmProvider", u"bcrypt.dll"},
};

Binding* binding_of(const char* function) {
  for (Binding& b : g_bindings)
    if (std::strcmp(b.function, function) == 0) return &b;
  return nullptr;
}

// The function, loading its DLL on the first call; null with the thread's last error set when the
// DLL or the function cannot be had. A failure is not remembered: the next call tries again.
void* find(Binding& b) {
  void* f = b.found.load(std::memory_order_acquire);
  if (f != nullptr) return f;
  if (b.before != nullptr && LoadLibraryW(W(b.before)) == nullptr) return nullptr;
  HMODULE module = LoadLibraryW(W(b.dll));
  if (module == nullptr) return nullptr;
  f = reinterpret_cast<void*>(GetProcAddress(module, b.export_name));
  if (f == nullptr) return nullptr;
  b.found.store(f, std::memory_order_release);
  return f;
}

// The bound function as the type of its declaration in the Windows headers; its entry in the list
// is looked up once.
#define BOUND(function)                                           \
  reinterpret_cast<decltype(&::function)>(find([]() -> Binding& { \
    static Binding& entry = *binding_of(#function);               \
    return entry;                                                 \
  }()))

// The NTSTATUS of a bound BCrypt function that could not be had: its Windows error.
NTSTATUS unbound_status() {
  return static_cast<NTSTATUS>(0xC0070000u | (GetLastError() & 0xFFFFu));
}

int32_t enum_printers(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buf,
                      uint32_t size, uint32_t* needed, uint32_t* returned) {
  *needed = 0;
  *returned = 0;
  auto f = BOUND(EnumPrintersW);
  if (f == nullptr) return FALSE;
  DWORD n = 0, r = 0;
  BOOL ok = f(flags, const_cast<wchar_t*>(W(name)), level, buf, size, &n, &r);
  *needed = n;
  *returned = r;
  return ok;
}
int32_t open_printer(const char16_t* name, Handle* printer) {
  *printer = nullptr;
  auto f = BOUND(OpenPrinterW);
  if (f == nullptr) return FALSE;
  HANDLE h = nullptr;
  BOOL ok = f(const_cast<wchar_t*>(W(name)), &h, nullptr);
  *printer = h;
  return ok;
}
int32_t get_printer(Handle p, uint32_t level, uint8_t* buf, uint32_t size, uint32_t* needed) {
  *needed = 0;
  auto f = BOUND(GetPrinterW);
  if (f == nullptr) return FALSE;
  DWORD n = 0;
  BOOL ok = f(p, level, buf, size, &n);
  *needed = n;
  return ok;
}
int32_t get_job(Handle p, uint32_t id, uint32_t level, uint8_t* buf, uint32_t size,
                uint32_t* needed) {
  *needed = 0;
  auto f = BOUND(GetJobW);
  if (f == nullptr) return FALSE;
  DWORD n = 0;
  BOOL ok = f(p, id, level, buf, size, &n);
  *needed = n;
  return ok;
}
int32_t close_printer(Handle p) {
  auto f = BOUND(ClosePrinter);
  return f == nullptr ? FALSE : f(p);
}
int32_t default_printer(char16_t* buf, uint32_t* size) {
  auto f = BOUND(GetDefaultPrinterW);
  if (f == nullptr) return FALSE;
  DWORD s = *size;
  BOOL ok = f(W(buf), &s);
  *size = s;
  return ok;
}
Handle create_dc(const char16_t* device) {
  auto f = BOUND(CreateDCW);
  return f == nullptr ? nullptr : f(nullptr, W(device), nullptr, nullptr);
}
int device_caps(Handle dc, int index) {
  auto f = BOUND(GetDeviceCaps);
  return f == nullptr ? 0 : f(static_cast<HDC>(dc), index);
}
int start_doc(Handle dc, const char16_t* name) {
  auto f = BOUND(StartDocW);
  if (f == nullptr) return SP_ERROR;
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = W(name);
  info.lpszOutput = nullptr;
  info.lpszDatatype = nullptr;
  info.fwType = 0;
  return f(static_cast<HDC>(dc), &info);
}
// A printing call on the device context alone; SP_ERROR when its function cannot be had.
template <class F>
int on_dc(F f, Handle dc) {
  return f == nullptr ? SP_ERROR : f(static_cast<HDC>(dc));
}
int start_page(Handle dc) { return on_dc(BOUND(StartPage), dc); }
int stretch_dib_bits(Handle dc, int x, int y, int w, int h, int sw, int sh, const void* bits) {
  auto f = BOUND(StretchDIBits);
  if (f == nullptr) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = sw;
  info.bmiHeader.biHeight = -sh;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(static_cast<uint64_t>(sw) * sh * 4);
  return f(static_cast<HDC>(dc), x, y, w, h, 0, 0, sw, sh, bits, &info, DIB_RGB_COLORS, SRCCOPY);
}
int end_page(Handle dc) { return on_dc(BOUND(EndPage), dc); }
int end_doc(Handle dc) { return on_dc(BOUND(EndDoc), dc); }
int abort_doc(Handle dc) { return on_dc(BOUND(AbortDoc), dc); }
int32_t delete_dc(Handle dc) {
  auto f = BOUND(DeleteDC);
  return f == nullptr ? FALSE : f(static_cast<HDC>(dc));
}
int32_t reg_get_value(const char16_t* subkey, const char16_t* value, uint32_t flags, void* data,
                      uint32_t* size) {
  DWORD s = *size;
  LSTATUS st = RegGetValueW(HKEY_CURRENT_USER, W(subkey), W(value), flags, nullptr, data, &s);
  *size = s;
  return st;
}
Handle create_mutex(const char16_t* name) { return CreateMutexW(nullptr, FALSE, W(name)); }
void sleep_ms(uint32_t ms) { Sleep(ms); }
int32_t open_sha256(void** alg) {
  *alg = nullptr;
  auto f = BOUND(BCryptOpenAlgorithmProvider);
  if (f == nullptr) return unbound_status();
  BCRYPT_ALG_HANDLE h = nullptr;
  NTSTATUS s = f(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  *alg = h;
  return s;
}
int32_t create_hash(void* alg, void** hash) {
  *hash = nullptr;
  auto f = BOUND(BCryptCreateHash);
  if (f == nullptr) return unbound_status();
  BCRYPT_HASH_HANDLE h = nullptr;
  // A null hash object lets the provider allocate and own it.
  NTSTATUS s = f(alg, &h, nullptr, 0, nullptr, 0, 0);
  *hash = h;
  return s;
}
int32_t hash_data(void* hash, const uint8_t* data, uint32_t size) {
  auto f = BOUND(BCryptHashData);
  return f == nullptr ? unbound_status() : f(hash, const_cast<PUCHAR>(data), size, 0);
}
int32_t finish_hash(void* hash, uint8_t* out, uint32_t size) {
  auto f = BOUND(BCryptFinishHash);
  return f == nullptr ? unbound_status() : f(hash, out, size, 0);
}
int32_t destroy_hash(void* hash) {
  auto f = BOUND(BCryptDestroyHash);
  return f == nullptr ? unbound_status() : f(hash);
}
int32_t close_algorithm(void* alg) {
  auto f = BOUND(BCryptCloseAlgorithmProvider);
  return f == nullptr ? unbound_status() : f(alg, 0);
}
uint32_t windows_directory(char16_t* buffer, uint32_t size) {
  return GetWindowsDirectoryW(W(buffer), size);
}
uint32_t file_attributes(const char16_t* path) { return GetFileAttributesW(W(path)); }

WinApi real_table() {
  WinApi t{};
  t.SHGetKnownFolderPath_LocalAppData = known_folder;
  t.CoTaskMemFree = co_free;
  t.lstrlenW = str_len;
  t.GetLastError = last_error;
  t.GetCurrentProcessId = process_id;
  t.GetSystemTimePreciseAsFileTime = precise_time;
  t.QueryPerformanceCounter = perf_counter;
  t.QueryPerformanceFrequency = perf_frequency;
  t.FormatMessageW = format_message;
  t.GetModuleHandleW = module_handle;
  t.GetStdHandle = std_handle;
  t.CreateFileW = create_file;
  t.ReadFile = read_file;
  t.WriteFile = write_file;
  t.FlushFileBuffers = flush_file;
  t.CloseHandle = close_handle;
  t.GetFileSizeEx = file_size;
  t.CreateDirectoryW = create_directory;
  t.MoveFileExW = move_file;
  t.LockFileEx = lock_file;
  t.GetFileAttributeTag = attribute_tag;
  t.EnumPrintersW = enum_printers;
  t.OpenPrinterW = open_printer;
  t.GetPrinterW = get_printer;
  t.GetJobW = get_job;
  t.ClosePrinter = close_printer;
  t.GetDefaultPrinterW = default_printer;
  t.CreateDCW = create_dc;
  t.GetDeviceCaps = device_caps;
  t.StartDocW = start_doc;
  t.StartPage = start_page;
  t.StretchDIBits = stretch_dib_bits;
  t.EndPage = end_page;
  t.EndDoc = end_doc;
  t.AbortDoc = abort_doc;
  t.DeleteDC = delete_dc;
  t.RegGetValueW = reg_get_value;
  t.CreateMutexW = create_mutex;
  t.Sleep = sleep_ms;
  t.GetWindowsDirectoryW = windows_directory;
  t.BCryptOpenSha256 = open_sha256;
  t.BCryptCreateHash = create_hash;
  t.BCryptHashData = hash_data;
  t.BCryptFinishHash = finish_hash;
  t.BCryptDestroyHash = destroy_hash;
  t.BCryptCloseAlgorithmProvider = close_algorithm;
  t.GetFileAttributesW = file_attributes;
  return t;
}

}  // namespace

WinApi& win_api() {
  static WinApi table = real_table();
  return table;
}

ScopedBinding::ScopedBinding(const char* function, const char16_t* dll, const char* export_name) {
  Binding* b = binding_of(function);
  if (b == nullptr) return;
  binding_ = b;
  saved_dll_ = b->dll;
  saved_export_ = b->export_name;
  saved_found_ = b->found.exchange(nullptr);
  b->dll = dll;
  b->export_name = export_name;
}

ScopedBinding::~ScopedBinding() {
  if (binding_ == nullptr) return;
  Binding* b = static_cast<Binding*>(binding_);
  b->dll = saved_dll_;
  b->export_name = saved_export_;
  b->found.store(saved_found_);
}

}  // namespace pelvorn::win
