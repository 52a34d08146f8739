// The table of Windows calls that both programs make. Production code calls Windows only through
// win_api(); tests replace single entries (ScopedWinApi) to make one call fail or to fake the
// spooler, GDI or the file system. The table uses portable types so that the code calling it also
// builds natively; src/win32/win_api_windows.cpp fills it with the real functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvorn::win {

using Handle = void*;
inline Handle const INVALID_HANDLE = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));

// Numeric values of the Windows constants the portable code needs.
inline constexpr uint32_t ERROR_SUCCESS_ = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND_ = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND_ = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED_ = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE_ = 6;
inline constexpr uint32_t ERROR_INVALID_DRIVE_ = 15;
inline constexpr uint32_t ERROR_HANDLE_EOF_ = 38;
inline constexpr uint32_t ERROR_NOT_SUPPORTED_ = 50;
inline constexpr uint32_t ERROR_BAD_NETPATH_ = 53;
inline constexpr uint32_t ERROR_BAD_NET_NAME_ = 67;
inline constexpr uint32_t ERROR_INVALID_PARAMETER_ = 87;
inline constexpr uint32_t ERROR_BROKEN_PIPE_ = 109;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER_ = 122;
inline constexpr uint32_t ERROR_ALREADY_EXISTS_ = 183;
inline constexpr uint32_t ERROR_OPERATION_ABORTED_ = 995;
inline constexpr uint32_t ERROR_INVALID_PRINTER_NAME_ = 1801;
inline constexpr uint32_t ERROR_CANT_ACCESS_FILE_ = 1920;
inline constexpr uint32_t WSAEINTR_ = 10004;  // the one error that Windows calls an interruption

inline constexpr uint32_t GENERIC_READ_ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE_ = 0x40000000u;
inline constexpr uint32_t FILE_SHARE_ALL_ = 0x7;  // read | write | delete
inline constexpr uint32_t CREATE_ALWAYS_ = 2;
inline constexpr uint32_t OPEN_EXISTING_ = 3;
inline constexpr uint32_t OPEN_ALWAYS_ = 4;
inline constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS_ = 0x02000000u;
inline constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT_ = 0x00200000u;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY_ = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT_ = 0x400;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES_ = 0xFFFFFFFFu;
inline constexpr uint32_t MAX_PATH_ = 260;
inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING_ = 0x1;
inline constexpr uint32_t MOVEFILE_WRITE_THROUGH_ = 0x8;
inline constexpr uint32_t LOCKFILE_EXCLUSIVE_LOCK_ = 0x2;
inline constexpr uint32_t STD_INPUT_HANDLE_ = static_cast<uint32_t>(-10);
inline constexpr uint32_t STD_OUTPUT_HANDLE_ = static_cast<uint32_t>(-11);
inline constexpr uint32_t STD_ERROR_HANDLE_ = static_cast<uint32_t>(-12);
inline constexpr uint32_t FORMAT_MESSAGE_FROM_HMODULE_ = 0x800;
inline constexpr uint32_t FORMAT_MESSAGE_FROM_SYSTEM_ = 0x1000;
inline constexpr uint32_t FORMAT_MESSAGE_IGNORE_INSERTS_ = 0x200;
inline constexpr uint32_t PRINTER_ENUM_LOCAL_ = 0x2;
inline constexpr uint32_t PRINTER_ENUM_CONNECTIONS_ = 0x4;
inline constexpr int LOGPIXELSX_ = 88;
inline constexpr int LOGPIXELSY_ = 90;
inline constexpr int HORZRES_ = 8;
inline constexpr int VERTRES_ = 10;
inline constexpr int GDI_ERROR_ = -1;  // StretchDIBits' failure value besides 0
inline constexpr uint32_t RRF_RT_REG_SZ_ = 0x2;
inline constexpr uint32_t RRF_RT_REG_EXPAND_SZ_ = 0x4;
inline constexpr int32_t S_OK_ = 0;

// Views of the spooler records that the portable code reads out of the buffers the spooler
// fills. Their layout is checked against the real structures in win_api_windows.cpp.
struct PrinterInfo4View {
  char16_t* pPrinterName;
  char16_t* pServerName;
  uint32_t Attributes;
};
struct PrinterInfo6View {
  uint32_t dwStatus;
};
struct JobInfo1View {
  uint32_t JobId;
  char16_t* pPrinterName;
  char16_t* pMachineName;
  char16_t* pUserName;
  char16_t* pDocument;
  char16_t* pDatatype;
  char16_t* pStatus;
  uint32_t Status;
  uint32_t Priority;
  uint32_t Position;
  uint32_t TotalPages;
  uint32_t PagesPrinted;
  uint16_t Submitted[8];  // SYSTEMTIME
};
inline constexpr uint32_t JOB_INFO_1_BYTES = 96;

// One entry per Windows call. Integer results follow the Windows call they stand for (BOOL as
// int32_t, DWORD as uint32_t); wide texts are NUL-terminated UTF-16.
struct WinApi {
  // Known folders and COM memory.
  int32_t (*SHGetKnownFolderPath_LocalAppData)(char16_t** path);  // KF_FLAG_DEFAULT, no token
  void (*CoTaskMemFree)(void* p);
  int (*lstrlenW)(const char16_t* s);

  // Errors, process, clock.
  uint32_t (*GetLastError)();
  uint32_t (*GetCurrentProcessId)();
  void (*GetSystemTimePreciseAsFileTime)(uint64_t* filetime);  // 100 ns since 1601
  int32_t (*QueryPerformanceCounter)(int64_t* count);
  int32_t (*QueryPerformanceFrequency)(int64_t* frequency);
  // FormatMessageW into a caller buffer; module is null or the value of GetModuleHandleW.
  uint32_t (*FormatMessageW)(uint32_t flags, void* module, uint32_t message_id, uint32_t language,
                             char16_t* buffer, uint32_t size_units);
  void* (*GetModuleHandleW)(const char16_t* name);

  // Files and standard streams.
  Handle (*GetStdHandle)(uint32_t which);
  // CreateFileW with no security attributes and no template file.
  Handle (*CreateFileW)(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                        uint32_t flags_and_attributes);
  int32_t (*ReadFile)(Handle h, void* buffer, uint32_t size, uint32_t* read);
  int32_t (*WriteFile)(Handle h, const void* buffer, uint32_t size, uint32_t* written);
  int32_t (*FlushFileBuffers)(Handle h);
  int32_t (*CloseHandle)(Handle h);
  int32_t (*GetFileSizeEx)(Handle h, int64_t* size);
  int32_t (*CreateDirectoryW)(const char16_t* path);  // no security attributes
  int32_t (*MoveFileExW)(const char16_t* from, const char16_t* to, uint32_t flags);
  // LockFileEx with reserved 0 and an all-zero OVERLAPPED.
  int32_t (*LockFileEx)(Handle h, uint32_t flags, uint32_t length_low, uint32_t length_high);
  // GetFileInformationByHandleEx(FileAttributeTagInfo).
  int32_t (*GetFileAttributeTag)(Handle h, uint32_t* attributes, uint32_t* reparse_tag);

  // Print spooler.
  int32_t (*EnumPrintersW)(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed, uint32_t* returned);
  int32_t (*OpenPrinterW)(const char16_t* name, Handle* printer);  // null defaults
  int32_t (*GetPrinterW)(Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                         uint32_t* needed);
  int32_t (*GetJobW)(Handle printer, uint32_t job_id, uint32_t level, uint8_t* buffer,
                     uint32_t size, uint32_t* needed);
  int32_t (*ClosePrinter)(Handle printer);
  int32_t (*GetDefaultPrinterW)(char16_t* buffer, uint32_t* size_units);

  // GDI printing on one device context.
  Handle (*CreateDCW)(const char16_t* device);  // null driver, output and DEVMODE
  int (*GetDeviceCaps)(Handle dc, int index);
  // StartDocW with DOCINFOW {40, doc_name, null, null, 0}.
  int (*StartDocW)(Handle dc, const char16_t* doc_name);
  int (*StartPage)(Handle dc);
  // StretchDIBits of a top-down 32-bit BI_RGB bitmap of src_w x src_h pixels (B, G, R, 0xFF),
  // source origin 0, 0, DIB_RGB_COLORS, SRCCOPY.
  int (*StretchDIBits)(Handle dc, int x, int y, int width, int height, int src_width,
                       int src_height, const void* bgra);
  int (*EndPage)(Handle dc);
  int (*EndDoc)(Handle dc);
  int (*AbortDoc)(Handle dc);
  int32_t (*DeleteDC)(Handle dc);

  // Registry, read only: RegGetValueW under HKEY_CURRENT_USER with no type output.
  int32_t (*RegGetValueW)(const char16_t* subkey, const char16_t* value, uint32_t flags, void* data,
                          uint32_t* size_bytes);

  // SHA-256 through the CNG provider, NTSTATUS results (negative on failure): the algorithm
  // opened by name, a hash whose object the provider allocates, the data, the 32-byte digest.
  int32_t (*BCryptOpenSha256)(void** algorithm);
  int32_t (*BCryptCreateHash)(void* algorithm, void** hash);
  int32_t (*BCryptHashData)(void* hash, const uint8_t* data, uint32_t size);
  int32_t (*BCryptFinishHash)(void* hash, uint8_t* digest, uint32_t size);
  int32_t (*BCryptDestroyHash)(void* hash);
  int32_t (*BCryptCloseAlgorithmProvider)(void* algorithm);

  // Synchronisation.
  Handle (*CreateMutexW)(const char16_t* name);  // no security attributes, not owned
  void (*Sleep)(uint32_t milliseconds);

  // Where the status window looks for its faces: the Windows folder (its length in units, 0 on
  // failure) and whether a path exists (INVALID_FILE_ATTRIBUTES_ when it does not).
  uint32_t (*GetWindowsDirectoryW)(char16_t* buffer, uint32_t size_units);
  uint32_t (*GetFileAttributesW)(const char16_t* path);
};

// The table in use. On Windows it starts with the real functions; in the native build every
// entry fails with ERROR_NOT_SUPPORTED until a test replaces it.
WinApi& win_api();

// Replaces the whole table for a scope and puts the previous one back afterwards.
class ScopedWinApi {
 public:
  ScopedWinApi() : saved_(win_api()) {}
  ~ScopedWinApi() { win_api() = saved_; }
  ScopedWinApi(const ScopedWinApi&) = delete;
  ScopedWinApi& operator=(const ScopedWinApi&) = delete;
  WinApi& api() { return win_api(); }

 private:
  WinApi saved_;
};

}  // namespace pelvorn::win
