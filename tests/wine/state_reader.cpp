// Reads ledger.json and tarnlink-status.json in a tight loop, opened and parsed exactly as the
// status app reads them, while a host replaces them: counts every read that was not a whole file.
//
//   state_reader.exe <stop file> <seconds>
//
// Prints "ready" once the first round of reads is done, then runs until the stop file exists or
// the seconds have passed, and prints one JSON object: the counts per file and the time taken.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "bin/history.h"
#include "bin/probe.h"
#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/utf.h"
#include "framing.h"
#include "win32/unique_handle.h"
#include "win32/win_api.h"
#include "win32/windows_state_folder.h"

using namespace pelvorn;

namespace {

constexpr size_t MAX_SAMPLES = 3;

struct FileCounts {
  uint64_t reads = 0;
  uint64_t whole = 0;  // parsed as the status app's document
  uint64_t empty = 0;
  uint64_t unparsable = 0;    // torn or otherwise not the document
  double longest_read_s = 0;  // open to close: how long a replacement may be held up
  std::map<uint32_t, uint64_t> open_failures;  // by Windows error number; 2 is "not there"
  std::map<uint32_t, uint64_t> read_failures;
  json::Array samples;  // the parser's messages of the first unparsable reads
};

double seconds_now() {
  win::WinApi& api = win::win_api();
  int64_t count = 0, frequency = 1;
  api.QueryPerformanceCounter(&count);
  api.QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count) / static_cast<double>(frequency);
}

template <class Parse>
void read_once(const std::u16string& path, Parse parse, FileCounts& c) {
  ++c.reads;
  double started = seconds_now();
  auto bytes = win::WindowsStateFolder().read_file(path);
  c.longest_read_s = std::max(c.longest_read_s, seconds_now() - started);
  if (!bytes) {
    const FileReadError& e = bytes.error();
    ++(e.at_open ? c.open_failures : c.read_failures)[e.os_code];
    return;
  }
  if (bytes->empty()) {
    ++c.empty;
    return;
  }
  auto doc = parse(*bytes);
  if (doc) {
    ++c.whole;
    return;
  }
  ++c.unparsable;
  if (c.samples.size() < MAX_SAMPLES) c.samples.emplace_back(doc.error().describe());
}

json::Value by_code(const std::map<uint32_t, uint64_t>& counts) {
  json::Object out;
  for (const auto& [code, n] : counts) out.emplace(std::to_string(code), json::Value(n));
  return out;
}

json::Value to_json(const FileCounts& c) {
  return json::Object{{"reads", c.reads},
                      {"whole", c.whole},
                      {"empty", c.empty},
                      {"unparsable", c.unparsable},
                      {"longest_read_us", static_cast<uint64_t>(c.longest_read_s * 1e6)},
                      {"open_failures", by_code(c.open_failures)},
                      {"read_failures", by_code(c.read_failures)},
                      {"samples", c.samples}};
}

bool exists(const std::u16string& path) {
  win::WinApi& api = win::win_api();
  win::UniqueKernelHandle h(
      api.CreateFileW(path.c_str(), 0, win::FILE_SHARE_ALL_, win::OPEN_EXISTING_, 0));
  return h.valid();
}

bool print(std::string_view text) {
  StdSink out(win::STD_OUTPUT_HANDLE_);
  return write_all(out, text).ok() && out.flush().ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::u16string stop = to_wide_nul(argv[1]);
  double seconds = std::atof(argv[2]);

  std::optional<std::u16string> local = status::local_app_data_dir();
  if (!local) return 1;
  std::u16string state_dir = join_relative(*local, layout::STATE_DIR_NAME);
  std::u16string ledger_path = join_relative(state_dir, layout::LEDGER_FILE);
  std::u16string activity_path = join_relative(state_dir, layout::ACTIVITY_FILE);

  FileCounts ledger, activity;
  double started = seconds_now();
  double deadline = started + seconds;
  double last_check = started;
  for (bool first = true;; first = false) {
    read_once(ledger_path, status::parse_host_ledger_view, ledger);
    read_once(activity_path, status::parse_tarnlink_activity, activity);
    if (first && !print("ready\n")) return 1;
    // Looked for only now and then, so that the reads follow each other as closely as they can.
    double now = seconds_now();
    if (now - last_check >= 0.02) {
      if (exists(stop) || now >= deadline) break;
      last_check = now;
    }
  }

  std::string out;
  auto elapsed_ms = static_cast<uint64_t>((seconds_now() - started) * 1000);
  json::write_compact(json::Object{{"ledger.json", to_json(ledger)},
                                   {"tarnlink-status.json", to_json(activity)},
                                   {"elapsed_ms", elapsed_ms}},
                      out);
  out += '\n';
  return print(out) ? 0 : 1;
}
