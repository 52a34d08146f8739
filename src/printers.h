// list_printers: the Windows print queues with their state words and the default queue.
#pragma once

#include <cstdint>
#include <string>

#include "common/json_value.h"
#include "common/print_spooler.h"
#include "host_error.h"

namespace pelvorn {

inline constexpr uint32_t QUEUE_PROBLEM_MASK = 0xFC18FF;
inline constexpr uint32_t QUEUE_ACTIVE_MASK = 0x1E700;
inline constexpr size_t MAX_QUEUE_NAME_UNITS = 32768;

struct QueueState {
  std::string state;  // "idle", "printing", "paused", "offline", "error", "unavailable"
  bool enabled = false;
};

// The state word of a PRINTER_INFO_6 status value.
QueueState queue_state_from_status(uint32_t status);
QueueState query_queue_state(PrintSpooler& spooler, const std::string& name);
std::string default_printer_name(PrintSpooler& spooler);

// The result object {default_printer, printers} or PRINT_SYSTEM_UNAVAILABLE.
HostResult<json::Value> list_printers(PrintSpooler& spooler);

}  // namespace pelvorn
