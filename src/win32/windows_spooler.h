// The print spooler on the Windows calls of the table.
#pragma once

#include "common/print_spooler.h"

namespace pelvorn::win {

class WindowsSpooler final : public PrintSpooler {
 public:
  Result<QueueRecords, uint32_t> queue_records() override;
  std::optional<uint32_t> queue_status(const std::string& name) override;
  JobLookup job_status(const std::string& printer, uint32_t job_id) override;
  std::u16string default_queue() override;
};

}  // namespace pelvorn::win
