// The status probe: one synchronous look at installation, registration, queues, jobs and
// activity. Never fails: problems become flags, empty lists, absent values or error lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bin/history.h"
#include "common/known_folder.h"
#include "common/print_spooler.h"
#include "common/state_folder.h"
#include "common/state_layout.h"
#include "common/win_path.h"

namespace pelvorn::status {

struct StatusSnapshot {
  std::optional<uint64_t> last_contact_ms;
  std::u16string host_path;  // the wide text the platform returned, joined
  std::vector<std::string> queue_names;
  std::vector<JobRecordView> recent_jobs;
  std::optional<std::string> error_text;
  bool host_installed = false;
  bool browser_registered = false;
};

// The install layout below the local application-data folder, as stored (forward slashes).
inline constexpr std::u16string_view HOST_EXE_RELATIVE =
    u"Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe";
inline constexpr std::u16string_view MANIFEST_RELATIVE =
    u"Pelvorn/Print Tarnlink/" PELVORN_HOST_NAME ".json";

// Checked in this order; the default value of the first key that names the manifest wins.
inline constexpr const char* NATIVE_MESSAGING_KEYS[] = {
    "Software\\Google\\Chrome\\NativeMessagingHosts\\" PELVORN_HOST_NAME,
    "Software\\Chromium\\NativeMessagingHosts\\" PELVORN_HOST_NAME,
    "Software\\Vivaldi\\NativeMessagingHosts\\" PELVORN_HOST_NAME,
    "Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\" PELVORN_HOST_NAME,
    "Software\\Microsoft\\Edge\\NativeMessagingHosts\\" PELVORN_HOST_NAME,
};

StatusSnapshot probe_status(StateFolder& files, PrintSpooler& spooler);

// FOLDERID_LocalAppData: the same lookup as the host's.
using pelvorn::local_app_data_dir;

// An existing file that is neither a directory nor a symbolic link or junction; every failure is
// false.
bool is_regular_file(const std::u16string& path);

// Whether a browser's native-messaging key names this manifest path.
bool check_browser_registration(const std::u16string& manifest_path);

// Double quotes and NULs trimmed at both ends, slashes made backslashes, full Unicode
// lower-casing: the comparison form of a registered manifest path.
std::string normalize_registered_path(std::string_view text);

struct QueueNames {
  std::vector<std::string> names;  // ascending by bytes, no duplicates, no empty names
  std::optional<std::string> error;
};
QueueNames list_queue_names(PrintSpooler& spooler);

}  // namespace pelvorn::status
