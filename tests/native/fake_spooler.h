// The one fake print spooler of the native tests: the queues, their status bits, the jobs and the
// default queue as a test sets them, and a record of what was asked. The Windows implementation
// is tested on its own (windows_spooler_test.cpp) and under Wine with CUPS.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/print_spooler.h"

namespace pelvorn::testing {

class FakeSpooler final : public PrintSpooler {
 public:
  // The queue records in spooler order: a name, or nullopt for a record without one.
  std::vector<std::optional<std::u16string>> records;
  std::optional<uint32_t> enumeration_error;  // queue_records fails with this Windows error
  // The queues that answer a status query, with their status bits; any other is unavailable.
  std::map<std::string, uint32_t> status;
  // Answers used up one per query before `status` is looked at: a listing that holds the same
  // name twice asks twice, and each record can be given its own answer.
  std::map<std::string, std::deque<uint32_t>> status_in_turn;
  // The answer for a job; by default the queue cannot be opened.
  std::function<JobLookup(const std::string& printer, uint32_t job_id)> job =
      [](const std::string&, uint32_t) { return JobLookup{}; };
  std::u16string default_name;

  // What was asked, in order: "records", "status <name>", "job <printer> <id>", "default".
  std::vector<std::string> calls;

  Result<QueueRecords, uint32_t> queue_records() override {
    calls.push_back("records");
    if (enumeration_error) return fail(*enumeration_error);
    // The names keep their own storage, as a spooler's buffer does.
    auto storage = std::make_shared<std::vector<std::u16string>>();
    storage->reserve(records.size());
    std::vector<const char16_t*> names;
    for (const auto& r : records) {
      if (!r) {
        names.push_back(nullptr);
        continue;
      }
      storage->push_back(*r);
      names.push_back(storage->back().c_str());
    }
    return QueueRecords(std::move(storage), std::move(names));
  }

  std::optional<uint32_t> queue_status(const std::string& name) override {
    calls.push_back("status " + name);
    if (auto turn = status_in_turn.find(name);
        turn != status_in_turn.end() && !turn->second.empty()) {
      const uint32_t answer = turn->second.front();
      turn->second.pop_front();
      return answer;
    }
    auto it = status.find(name);
    if (it == status.end()) return std::nullopt;
    return it->second;
  }

  JobLookup job_status(const std::string& printer, uint32_t job_id) override {
    calls.push_back("job " + printer + " " + std::to_string(job_id));
    return job(printer, job_id);
  }

  std::u16string default_queue() override {
    calls.push_back("default");
    return default_name;
  }
};

}  // namespace pelvorn::testing
