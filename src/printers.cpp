#include "printers.h"

#include <algorithm>
#include <vector>

#include "common/utf.h"
#include "win32/spooler.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

constexpr uint32_t PRINTER_STATUS_PAUSED = 0x1;
constexpr uint32_t PRINTER_STATUS_OFFLINE = 0x80;
constexpr uint32_t ENUM_FLAGS = win::PRINTER_ENUM_LOCAL_ | win::PRINTER_ENUM_CONNECTIONS_;
constexpr uint32_t ENUM_LEVEL = 4;
constexpr uint32_t STATUS_LEVEL = 6;

struct PrinterEntry {
  std::string name;
  QueueState state;
};

QueueState unavailable() { return {"unavailable", false}; }

HostError enumeration_error(uint32_t os_code) {
  return wrap_io_error(code::PRINT_SYSTEM_UNAVAILABLE, "Windows could not enumerate print queues",
                       IoError::os(os_code));
}

HostError invalid_name_error() {
  return {"Windows returned an invalid print-queue name.", code::PRINT_SYSTEM_UNAVAILABLE};
}

// The queue names in spooler order, empty ones left out; a name without its 0 unit within
// MAX_QUEUE_NAME_UNITS units fails the whole list.
HostResult<std::vector<std::string>> read_queue_names(const win::PrinterInfo4View* records,
                                                      uint32_t count) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t* units = records[i].pPrinterName;
    if (units == nullptr) continue;
    const char16_t* end = std::find(units, units + MAX_QUEUE_NAME_UNITS, u'\0');
    if (end == units + MAX_QUEUE_NAME_UNITS) return fail(invalid_name_error());
    std::string name = to_utf8(std::u16string_view(units, end - units));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

json::Value to_json(const std::vector<PrinterEntry>& entries, std::string default_printer) {
  json::Array printers;
  printers.reserve(entries.size());
  for (const PrinterEntry& e : entries) {
    printers.push_back(json::Object{
        {"enabled", json::Value(e.state.enabled)},
        {"name", json::Value(e.name)},
        {"state", json::Value(e.state.state)},
        {"uri", json::Value("winspool")},
    });
  }
  return json::Object{
      {"default_printer", json::Value(std::move(default_printer))},
      {"printers", json::Value(std::move(printers))},
  };
}

}  // namespace

QueueState queue_state_from_status(uint32_t status) {
  if (status & QUEUE_PROBLEM_MASK) {
    if (status & PRINTER_STATUS_PAUSED) return {"paused", false};
    if (status & PRINTER_STATUS_OFFLINE) return {"offline", false};
    return {"error", false};
  }
  if (status & QUEUE_ACTIVE_MASK) return {"printing", true};
  return {"idle", true};
}

QueueState query_queue_state(const std::string& name) {
  auto& api = win::win_api();
  const std::u16string wide = to_wide_nul(name);
  win::Handle raw = nullptr;
  if (!api.OpenPrinterW(wide.c_str(), &raw)) return unavailable();
  win::UniquePrinterHandle printer(raw);

  uint32_t needed = 0;
  api.GetPrinterW(printer.get(), STATUS_LEVEL, nullptr, 0, &needed);
  if (needed < sizeof(win::PrinterInfo6View::dwStatus)) return unavailable();
  win::SpoolerBuffer buffer(needed);
  uint32_t filled = 0;
  if (!api.GetPrinterW(printer.get(), STATUS_LEVEL, buffer.data(), needed, &filled)) {
    return unavailable();
  }
  const auto* info = reinterpret_cast<const win::PrinterInfo6View*>(buffer.data());
  return queue_state_from_status(info->dwStatus);
}

std::string default_printer_name() {
  auto& api = win::win_api();
  uint32_t size = 0;
  api.GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return {};
  std::u16string buffer(size, u'\0');
  uint32_t filled = size;
  if (!api.GetDefaultPrinterW(buffer.data(), &filled)) return {};
  const size_t end = buffer.find(u'\0');
  return to_utf8(std::u16string_view(buffer).substr(0, end));
}

HostResult<json::Value> list_printers() {
  auto& api = win::win_api();
  std::vector<PrinterEntry> entries;

  uint32_t needed = 0;
  uint32_t returned = 0;
  const int32_t sized = api.EnumPrintersW(ENUM_FLAGS, nullptr, ENUM_LEVEL, nullptr, 0, &needed,
                                          &returned);
  if (needed == 0) {
    if (!sized) return fail(enumeration_error(api.GetLastError()));
  } else {
    win::SpoolerBuffer buffer(needed);
    uint32_t filled = 0;
    returned = 0;
    if (!api.EnumPrintersW(ENUM_FLAGS, nullptr, ENUM_LEVEL, buffer.data(), needed, &filled,
                           &returned)) {
      return fail(enumeration_error(api.GetLastError()));
    }
    auto names = read_queue_names(reinterpret_cast<const win::PrinterInfo4View*>(buffer.data()),
                                  returned);
    if (!names) return fail(std::move(names).error());
    entries.reserve(names->size());
    // Duplicates stay: each record is its own queue as far as the caller can tell.
    for (std::string& name : *names) {
      QueueState state = query_queue_state(name);
      entries.push_back({std::move(name), std::move(state)});
    }
  }

  // Plain byte order, no case folding or locale, equal names in spooler order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PrinterEntry& a, const PrinterEntry& b) { return a.name < b.name; });
  return to_json(entries, default_printer_name());
}

}  // namespace pelvorn
