// Ledgers shaped like the host's own for the benchmarks: a 36-byte intent id, the digest, a
// 30-byte queue name with a non-ASCII dash, half of the records with a job number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "ledger.h"

namespace pelvorn::bench {

inline constexpr uint64_t LEDGER_NOW = 1'765'800'000'000;
inline constexpr uint64_t DAY_MS = 86'400'000;

// `count` records updated within the last 20 minutes before `now`, except the first `old`,
// which are past the retention time.
inline HostLedger full_ledger(int count, int old = 0, uint64_t now = LEDGER_NOW) {
  HostLedger l;
  l.updated_at_ms = now;
  for (int i = 0; i < count; ++i) {
    char id[48];
    std::snprintf(id, sizeof id, "%08x-4e1f-4c3a-9d2b-%012d", i * 2654435761u, i);
    JobRecord r;
    r.intent_id = id;
    r.payload_sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    r.state = i % 2 ? "SUBMITTED" : "COMPLETED";
    r.printer = "Zebra ZD421 \xE2\x80\x94 Shipping Desk";
    r.os_job_id = i % 2 ? std::to_string(i) : "";
    r.created_at_ms = now - 40 * DAY_MS + i;
    r.updated_at_ms = i < old ? now - 31 * DAY_MS - i : now - (i * 7919u) % 1'000'000;
    l.jobs.emplace(r.intent_id, std::move(r));
  }
  return l;
}

}  // namespace pelvorn::bench
