/*
 * Answers the spooler's questions about queues, queue status, job status and the default queue
 * through the win_api table. Each query makes two calls: the first, with no buffer, asks for the
 * size, and the second fills a buffer of that size. open_printer converts the UTF-8 name to a
 * NUL-terminated wide string and returns a handle owner, so every path that opens a printer closes
 * it on return.
 */
#include "win32/windows_spooler.h"

#include <algorithm>
#include <cstring>

#include "common/utf.h"
#include "win32/spooler.h"
#include "win32/win_api.h"

namespace pelvorn::win {
namespace {

// The record levels asked for: PRINTER_INFO_4 (names), PRINTER_INFO_6 (status), JOB_INFO_1.
constexpr uint32_t QUEUE_NAMES_LEVEL = 4;
constexpr uint32_t QUEUE_STATUS_LEVEL = 6;
constexpr uint32_t JOB_LEVEL = 1;
constexpr uint32_t ENUM_FLAGS = PRINTER_ENUM_LOCAL_ | PRINTER_ENUM_CONNECTIONS_;

// A printer handle from OpenPrinterW on the UTF-8 name, or an empty owner.
UniquePrinterHandle open_printer(const std::string& name) {
  const std::u16string wide = to_wide_nul(name);
  Handle raw = nullptr;
  if (!win_api().OpenPrinterW(wide.c_str(), &raw)) return UniquePrinterHandle();
  return UniquePrinterHandle(raw);
}

}  // namespace

Result<QueueRecords, uint32_t> WindowsSpooler::queue_records() {
  WinApi& api = win_api();
  uint32_t needed = 0, returned = 0;
  // The size query's own result matters only when it reports no size.
  const int32_t sized =
      api.EnumPrintersW(ENUM_FLAGS, nullptr, QUEUE_NAMES_LEVEL, nullptr, 0, &needed, &returned);
  // No size at all: a failed size query is reported with its error, while a successful one means
  // there are no queues, giving empty records.
  if (needed == 0) {
    if (!sized) return fail(api.GetLastError());
    return QueueRecords();
  }
  // The buffer is shared into QueueRecords because each name pointer taken below points into it,
  // so the buffer must live as long as the names.
  auto buffer = std::make_shared<SpoolerBuffer>(needed);
  uint32_t filled = 0;
  // Cleared so that a count left by the size query is never taken for the filling call's count.
  returned = 0;
  if (!api.EnumPrintersW(ENUM_FLAGS, nullptr, QUEUE_NAMES_LEVEL, buffer->data(), needed, &filled,
                         &returned))
    return fail(api.GetLastError());
  // Never read records past the buffer, whatever count the spooler reports.
  const size_t count = std::min<size_t>(returned, needed / sizeof(PrinterInfo4View));
  const auto* records = reinterpret_cast<const PrinterInfo4View*>(buffer->data());
  std::vector<const char16_t*> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) names.push_back(records[i].pPrinterName);
  return QueueRecords(std::move(buffer), std::move(names));
}

std::optional<uint32_t> WindowsSpooler::queue_status(const std::string& name) {
  WinApi& api = win_api();
  UniquePrinterHandle printer = open_printer(name);
  if (!printer.valid()) return std::nullopt;
  uint32_t needed = 0;
  api.GetPrinterW(printer.get(), QUEUE_STATUS_LEVEL, nullptr, 0, &needed);
  // A size smaller than the status field means there is no record whose status could be read.
  if (needed < sizeof(PrinterInfo6View::dwStatus)) return std::nullopt;
  SpoolerBuffer buffer(needed);
  uint32_t filled = 0;
  if (!api.GetPrinterW(printer.get(), QUEUE_STATUS_LEVEL, buffer.data(), needed, &filled))
    return std::nullopt;
  return reinterpret_cast<const PrinterInfo6View*>(buffer.data())->dwStatus;
}

JobLookup WindowsSpooler::job_status(const std::string& printer, uint32_t job_id) {
  WinApi& api = win_api();
  UniquePrinterHandle handle = open_printer(printer);  // ClosePrinter whatever the outcome
  if (!handle.valid()) return {JobLookup::Kind::QueueUnavailable, 0};
  uint32_t needed = 0;
  (void)api.GetJobW(handle.get(), job_id, JOB_LEVEL, nullptr, 0, &needed);
  // The error reported here is the one left by the size query.
  if (needed < JOB_INFO_1_BYTES) return {JobLookup::Kind::QueryFailed, api.GetLastError()};
  SpoolerBuffer buffer(needed);
  if (!api.GetJobW(handle.get(), job_id, JOB_LEVEL, buffer.data(), needed, &needed))
    return {JobLookup::Kind::QueryFailed, api.GetLastError()};
  JobInfo1View info;
  // Only the fixed-size record is copied out. Any strings it points to stay in the buffer, which
  // ends at return, so only Status is used.
  std::memcpy(&info, buffer.data(), sizeof info);
  return {JobLookup::Kind::Found, info.Status};
}

std::u16string WindowsSpooler::default_queue() {
  WinApi& api = win_api();
  uint32_t size = 0;
  // With no buffer, the call only reports the needed length in characters, with the terminator
  // counted.
  api.GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return {};
  std::u16string buffer(size, u'\0');
  uint32_t filled = size;
  if (!api.GetDefaultPrinterW(buffer.data(), &filled)) return {};
  // Cuts at the first NUL, or keeps the whole string when find returns npos. For example, size 8
  // holding "Printer" and its NUL gives length 7.
  buffer.resize(std::min(buffer.find(u'\0'), buffer.size()));
  return buffer;
}

}  // namespace pelvorn::win
