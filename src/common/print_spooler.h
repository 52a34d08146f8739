// The Windows print spooler as both programs ask it: the queue records, a queue's status, a job's
// status and the default queue. src/win32 builds it on the Windows calls (WindowsSpooler); the host
// and the status app are handed one, and tests hand them one fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace pelvorn {

// The level-4 records of one enumeration: each record's name as the spooler wrote it (null where
// the record has none), in spooler order, and the buffer they point into.
class QueueRecords {
 public:
  QueueRecords() = default;
  QueueRecords(std::shared_ptr<const void> storage, std::vector<const char16_t*> names)
      : storage_(std::move(storage)), names_(std::move(names)) {}
  const std::vector<const char16_t*>& names() const { return names_; }

 private:
  std::shared_ptr<const void> storage_;
  std::vector<const char16_t*> names_;
};

// What the spooler says of one job of a queue.
struct JobLookup {
  enum class Kind {
    QueueUnavailable,  // the queue could not be opened
    QueryFailed,       // the queue does not give the job: `value` is the Windows error
    Found,             // `value` is the job's status bits
  };
  Kind kind = Kind::QueueUnavailable;
  uint32_t value = 0;
};

class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;

  // Every local and connected queue. The failure is the Windows error of the failed call.
  virtual Result<QueueRecords, uint32_t> queue_records() = 0;

  // The status bits of a queue, by its UTF-8 name, or nullopt when it cannot be opened or asked.
  virtual std::optional<uint32_t> queue_status(const std::string& name) = 0;

  // The state of the job with that number in the named queue.
  virtual JobLookup job_status(const std::string& printer, uint32_t job_id) = 0;

  // The default queue's name up to its first NUL, or empty when there is none.
  virtual std::u16string default_queue() = 0;
};

}  // namespace pelvorn
