/*
 * Lists the Windows print queues. Spooler records give UTF-16 names, which are turned into UTF-8.
 * Each queue's status is then queried on its own and mapped to a state word with an enabled flag.
 * The entries are sorted by name bytes and wrapped with the default queue's name. A failed
 * enumeration or a bad name fails the whole list, but a failed status query only marks that queue
 * "unavailable".
 */
#include "printers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/utf.h"

namespace pelvorn {
namespace {

// These two bits are read only after the problem mask matched.
constexpr uint32_t PRINTER_STATUS_PAUSED = 0x1;
constexpr uint32_t PRINTER_STATUS_OFFLINE = 0x80;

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
HostResult<std::vector<std::string>> read_queue_names(const QueueRecords& records) {
  std::vector<std::string> names;
  for (const char16_t* units : records.names()) {
    if (units == nullptr) continue;
    // At most MAX_QUEUE_NAME_UNITS units are searched; a name whose 0 unit is not among them is
    // refused.
    const char16_t* end = std::find(units, units + MAX_QUEUE_NAME_UNITS, u'\0');
    if (end == units + MAX_QUEUE_NAME_UNITS) return fail(invalid_name_error());
    std::string name = to_utf8(std::u16string_view(units, end - units));
    // Empty names are dropped after conversion, so names.size() can be less than the record count.
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

json::Value to_json(const std::vector<PrinterEntry>& entries, std::string default_printer) {
  json::Array printers;
  printers.reserve(entries.size());
  for (const PrinterEntry& e : entries) {
    // json::Object is a std::map, so each entry's keys come out in byte order whatever the order
    // written here.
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
  // A problem bit wins over an active bit, and paused wins over offline. For example, 0x81 gives
  // "paused", not "offline", since both bits lie in QUEUE_PROBLEM_MASK.
  if (status & QUEUE_PROBLEM_MASK) {
    if (status & PRINTER_STATUS_PAUSED) return {"paused", false};
    if (status & PRINTER_STATUS_OFFLINE) return {"offline", false};
    return {"error", false};
  }
  if (status & QUEUE_ACTIVE_MASK) return {"printing", true};
  return {"idle", true};
}

QueueState query_queue_state(PrintSpooler& spooler, const std::string& name) {
  std::optional<uint32_t> status = spooler.queue_status(name);
  // No status means the queue is reported but not enabled.
  if (!status) return unavailable();
  return queue_state_from_status(*status);
}

std::string default_printer_name(PrintSpooler& spooler) { return to_utf8(spooler.default_queue()); }

HostResult<json::Value> list_printers(PrintSpooler& spooler) {
  Result<QueueRecords, uint32_t> records = spooler.queue_records();
  if (!records) return fail(enumeration_error(records.error()));
  auto names = read_queue_names(*records);
  if (!names) return fail(std::move(names).error());
  std::vector<PrinterEntry> entries;
  entries.reserve(names->size());
  // Duplicates stay: each record is its own queue as far as the caller can tell.
  for (std::string& name : *names) {
    QueueState state = query_queue_state(spooler, name);
    entries.push_back({std::move(name), std::move(state)});
  }

  // Plain byte order, no case folding or locale, equal names in spooler order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PrinterEntry& a, const PrinterEntry& b) { return a.name < b.name; });
  return to_json(entries, default_printer_name(spooler));
}

}  // namespace pelvorn
