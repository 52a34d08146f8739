// WindowsSpooler on the spooler calls of the table: which calls it makes, in which order, with
// which levels and buffers, and what it makes of their answers. The one place in the native tests
// that imitates the Windows spooler; the logic above it is tested on testing::FakeSpooler.
#include "win32/windows_spooler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win32/win_api.h"

namespace pelvorn {
namespace {

using win::Handle;

// What one OpenPrinterW of a name leads to in GetPrinterW.
struct QueueBehaviour {
  bool open_fails = false;
  uint32_t status_bytes = sizeof(win::PrinterInfo6View);  // reported by the size query
  bool fill_fails = false;
  uint32_t status = 0;
};

// GetJobW of one job: both calls go here; the size query is the one without a buffer.
using JobCall = std::function<int32_t(uint32_t job_id, uint8_t* buffer, uint32_t* needed)>;

// The spooler calls of the table. The table holds plain function pointers, so the entries reach
// their state through one pointer.
struct TableSpooler {
  // EnumPrintersW: the records in spooler order; nullopt is a null pPrinterName. The names are
  // written after the records, each with a 0 unit after it.
  std::vector<std::optional<std::u16string>> records;
  bool size_query_reports_zero = false;
  int32_t size_query_result = 0;  // Windows answers a size query with FALSE and 122
  uint32_t size_query_error = win::ERROR_INSUFFICIENT_BUFFER_;
  uint32_t extra_needed = 0;  // added to the byte count, to make it odd
  std::optional<uint32_t> fill_error;
  std::optional<uint32_t> returned_override;
  // OpenPrinterW and GetPrinterW: consumed one per open; a name without any opens plainly.
  std::map<std::u16string, std::deque<QueueBehaviour>> queues;
  JobCall get_job;
  // GetDefaultPrinterW.
  std::optional<std::u16string> default_name;
  bool default_fill_fails = false;
  bool default_unterminated = false;

  uint32_t last_error = 0;
  std::vector<std::string> calls;
  std::vector<std::u16string> opened;  // index + 1 is the handle
  std::vector<int> closed;             // how often each handle was closed
  std::vector<QueueBehaviour> behaviour;
  std::vector<uint32_t> jobs_asked;
  uint32_t job_bytes_reported = 0;
  bool buffers_ok = true;  // every fill buffer was aligned, zeroed and given the reported size
};

TableSpooler* fake = nullptr;

size_t index_of(Handle h) { return reinterpret_cast<uintptr_t>(h) - 1; }

// The fill buffer the spooler is handed: 8-byte aligned, zero up to the size raised to 8, and
// given exactly the size the size query reported.
void check_fill_buffer(const uint8_t* buffer, uint32_t size, uint32_t reported) {
  bool ok = size == reported && reinterpret_cast<uintptr_t>(buffer) % 8 == 0;
  const size_t raised = (size_t{size} + 7) / 8 * 8;
  for (size_t i = 0; ok && i < raised; ++i) ok = buffer[i] == 0;
  if (!ok) fake->buffers_ok = false;
}

uint32_t records_bytes() {
  size_t bytes = fake->records.size() * sizeof(win::PrinterInfo4View);
  for (const auto& r : fake->records) {
    if (r) bytes += (r->size() + 1) * sizeof(char16_t);
  }
  return static_cast<uint32_t>(bytes) + fake->extra_needed;
}

int32_t fake_enum_printers(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed, uint32_t* returned) {
  fake->calls.push_back(buffer ? "EnumPrintersW fill" : "EnumPrintersW size");
  EXPECT_EQ(flags, 6u);  // PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(level, 4u);
  const uint32_t total = records_bytes();
  if (!buffer) {
    EXPECT_EQ(size, 0u);
    *needed = fake->size_query_reports_zero ? 0 : total;
    *returned = 0;
    if (!fake->size_query_result) fake->last_error = fake->size_query_error;
    return fake->size_query_result;
  }
  check_fill_buffer(buffer, size, total);
  *needed = total;
  if (fake->fill_error) {
    fake->last_error = *fake->fill_error;
    *returned = 0;
    return 0;
  }
  auto* records = reinterpret_cast<win::PrinterInfo4View*>(buffer);
  auto* text = reinterpret_cast<char16_t*>(buffer + fake->records.size() * sizeof(*records));
  for (size_t i = 0; i < fake->records.size(); ++i) {
    records[i].pPrinterName = nullptr;
    if (!fake->records[i]) continue;
    const std::u16string& units = *fake->records[i];
    std::memcpy(text, units.data(), units.size() * sizeof(char16_t));
    records[i].pPrinterName = text;
    text += units.size() + 1;
  }
  *returned = fake->returned_override.value_or(static_cast<uint32_t>(fake->records.size()));
  return 1;
}

int32_t fake_open_printer(const char16_t* name, Handle* printer) {
  fake->calls.push_back("OpenPrinterW");
  std::u16string n(name);
  QueueBehaviour b;
  auto it = fake->queues.find(n);
  if (it != fake->queues.end() && !it->second.empty()) {
    b = it->second.front();
    it->second.pop_front();
  }
  if (b.open_fails) {
    fake->last_error = win::ERROR_INVALID_PRINTER_NAME_;
    return 0;
  }
  fake->opened.push_back(n);
  fake->closed.push_back(0);
  fake->behaviour.push_back(b);
  *printer = reinterpret_cast<Handle>(static_cast<uintptr_t>(fake->opened.size()));
  return 1;
}

int32_t fake_get_printer(Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                         uint32_t* needed) {
  fake->calls.push_back(buffer ? "GetPrinterW fill" : "GetPrinterW size");
  EXPECT_EQ(level, 6u);
  const QueueBehaviour& b = fake->behaviour.at(index_of(printer));
  *needed = b.status_bytes;
  if (!buffer) {
    EXPECT_EQ(size, 0u);
    fake->last_error = win::ERROR_INSUFFICIENT_BUFFER_;
    return 0;
  }
  check_fill_buffer(buffer, size, b.status_bytes);
  if (b.fill_fails) {
    fake->last_error = win::ERROR_ACCESS_DENIED_;
    return 0;
  }
  reinterpret_cast<win::PrinterInfo6View*>(buffer)->dwStatus = b.status;
  return 1;
}

int32_t fake_get_job(Handle printer, uint32_t job_id, uint32_t level, uint8_t* buffer,
                     uint32_t size, uint32_t* needed) {
  fake->calls.push_back(buffer ? "GetJobW fill" : "GetJobW size");
  EXPECT_EQ(level, 1u);
  (void)fake->behaviour.at(index_of(printer));  // a handle that OpenPrinterW gave
  fake->jobs_asked.push_back(job_id);
  if (!buffer) {
    EXPECT_EQ(size, 0u);
  } else {
    check_fill_buffer(buffer, size, fake->job_bytes_reported);
  }
  const int32_t result = fake->get_job(job_id, buffer, needed);
  if (!buffer) fake->job_bytes_reported = *needed;
  return result;
}

int32_t fake_close_printer(Handle printer) {
  fake->calls.push_back("ClosePrinter");
  ++fake->closed.at(index_of(printer));
  return 1;
}

int32_t fake_default_printer(char16_t* buffer, uint32_t* size_units) {
  fake->calls.push_back(buffer ? "GetDefaultPrinterW fill" : "GetDefaultPrinterW size");
  if (!fake->default_name) {
    *size_units = 0;
    fake->last_error = win::ERROR_FILE_NOT_FOUND_;
    return 0;
  }
  const std::u16string& name = *fake->default_name;
  const uint32_t units = static_cast<uint32_t>(name.size()) + (fake->default_unterminated ? 0 : 1);
  if (!buffer) {
    *size_units = units;
    fake->last_error = win::ERROR_INSUFFICIENT_BUFFER_;
    return 0;
  }
  if (fake->default_fill_fails || *size_units != units) return 0;
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  return 1;
}

// The job is held with this Status; its record and strings take 136 bytes.
JobCall job_held(uint32_t status) {
  return [status](uint32_t id, uint8_t* buffer, uint32_t* needed) -> int32_t {
    *needed = 136;
    if (buffer == nullptr) {
      fake->last_error = win::ERROR_INSUFFICIENT_BUFFER_;
      return 0;
    }
    win::JobInfo1View info{};
    info.JobId = id;
    info.Status = status;
    std::memcpy(buffer, &info, sizeof info);
    return 1;
  };
}

// Both calls report `needed` bytes and end with `error`.
JobCall job_query_fails(uint32_t needed, uint32_t error) {
  return [needed, error](uint32_t, uint8_t*, uint32_t* out) -> int32_t {
    *out = needed;
    fake->last_error = error;
    return 0;
  };
}

// The size query reports a whole record; the fill call then fails with `error`.
JobCall job_fill_fails(uint32_t error) {
  return [error](uint32_t, uint8_t* buffer, uint32_t* needed) -> int32_t {
    *needed = 96;
    fake->last_error = buffer ? error : win::ERROR_INSUFFICIENT_BUFFER_;
    return 0;
  };
}

using Calls = std::vector<std::string>;

class SpoolerTable : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &spooler;
    auto& api = guard.api();
    api.EnumPrintersW = fake_enum_printers;
    api.OpenPrinterW = fake_open_printer;
    api.GetPrinterW = fake_get_printer;
    api.GetJobW = fake_get_job;
    api.ClosePrinter = fake_close_printer;
    api.GetDefaultPrinterW = fake_default_printer;
    api.GetLastError = [] { return fake->last_error; };
  }
  void TearDown() override {
    // Every handle that was given out was closed exactly once.
    for (size_t i = 0; i < spooler.closed.size(); ++i) {
      EXPECT_EQ(spooler.closed[i], 1) << "handle of " << i;
    }
    EXPECT_TRUE(spooler.buffers_ok);
    fake = nullptr;
  }

  // The names of one enumeration as texts; a null name is "(null)".
  std::vector<std::u16string> names() {
    auto records = service.queue_records();
    EXPECT_TRUE(records.ok());
    std::vector<std::u16string> out;
    if (!records.ok()) return out;
    for (const char16_t* n : records->names()) out.push_back(n ? n : u"(null)");
    return out;
  }

  win::ScopedWinApi guard;
  TableSpooler spooler;
  win::WindowsSpooler service;
};

TEST_F(SpoolerTable, QueueRecordsComeFromASizeQueryAndOneFill) {
  spooler.records = {u"Zebra", std::nullopt, u"", u"Label B"};
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Zebra", u"(null)", u"", u"Label B"}));
  EXPECT_EQ(spooler.calls, (Calls{"EnumPrintersW size", "EnumPrintersW fill"}));
}

TEST_F(SpoolerTable, FillBufferIsRaisedToEightButGivenTheReportedSize) {
  spooler.extra_needed = 3;  // an odd byte count
  spooler.records = {u"A"};
  EXPECT_EQ(names(), std::vector<std::u16string>{u"A"});
  // fake_enum_printers checked the size given, the alignment and the zeros up to the raised size.
  EXPECT_TRUE(spooler.buffers_ok);
}

TEST_F(SpoolerTable, SizeQueryWithNoBytesEndsTheEnumeration) {
  // Failing with no size is the enumeration's error; succeeding with none is no queues at all.
  spooler.records = {u"never seen"};
  spooler.size_query_reports_zero = true;
  spooler.size_query_error = 1722;
  auto failed = service.queue_records();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), 1722u);

  spooler.size_query_result = 1;
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(spooler.calls, (Calls{"EnumPrintersW size", "EnumPrintersW size"}));
}

TEST_F(SpoolerTable, FailingFillIsNotRetried) {
  spooler.records = {u"A"};
  spooler.fill_error = win::ERROR_INSUFFICIENT_BUFFER_;  // the list grew between the two calls
  auto records = service.queue_records();
  ASSERT_FALSE(records.ok());
  EXPECT_EQ(records.error(), win::ERROR_INSUFFICIENT_BUFFER_);
  EXPECT_EQ(spooler.calls, (Calls{"EnumPrintersW size", "EnumPrintersW fill"}));
}

TEST_F(SpoolerTable, RecordCountIsCappedAtWhatFitsTheBuffer) {
  // One record of 24 bytes and its name of 4 fill 28 bytes: room for one record, whatever the
  // count says.
  struct Case {
    uint32_t returned;
    size_t names;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 1}}) {
    spooler.records = {u"A"};
    spooler.returned_override = c.returned;
    EXPECT_EQ(names().size(), c.names) << c.returned;
  }
}

TEST_F(SpoolerTable, QueueStatusIsLevelSixOfAnOpenedQueue) {
  struct Case {
    const char* what;
    QueueBehaviour queue;
    std::optional<uint32_t> status;
    Calls calls;
  };
  const Case cases[] = {
      {"open fails", {.open_fails = true}, std::nullopt, {"OpenPrinterW"}},
      // A size below the status word: no fill call.
      {"short status",
       {.status_bytes = 3},
       std::nullopt,
       {"OpenPrinterW", "GetPrinterW size", "ClosePrinter"}},
      {"fill fails",
       {.fill_fails = true},
       std::nullopt,
       {"OpenPrinterW", "GetPrinterW size", "GetPrinterW fill", "ClosePrinter"}},
      {"fine",
       {.status = 0x200},
       0x200u,
       {"OpenPrinterW", "GetPrinterW size", "GetPrinterW fill", "ClosePrinter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spooler.calls.clear();
    spooler.queues[u"Q"].push_back(c.queue);
    EXPECT_EQ(service.queue_status("Q"), c.status);
    EXPECT_EQ(spooler.calls, c.calls);
  }
  EXPECT_EQ(spooler.opened.size(), 3u);
}

TEST_F(SpoolerTable, QueuesAreOpenedByTheirWideNames) {
  const std::u16string longest(32767, u'n');
  const struct {
    std::string name;
    std::u16string opened;
  } cases[] = {
      {"Q\xEF\xBF\xBDx", u"Q\uFFFDx"},
      {std::string(32767, 'n'), longest},
  };
  std::vector<std::u16string> expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(service.queue_status(c.name));
    expected.push_back(c.opened);
  }
  EXPECT_EQ(spooler.opened, expected);
}

TEST_F(SpoolerTable, JobStatusIsLevelOneOfTheJobInItsQueue) {
  using Kind = JobLookup::Kind;
  const uint32_t gone = win::ERROR_INVALID_PARAMETER_;
  const Calls size_only = {"OpenPrinterW", "GetJobW size", "ClosePrinter"};
  const Calls both = {"OpenPrinterW", "GetJobW size", "GetJobW fill", "ClosePrinter"};
  struct Case {
    const char* what;
    JobCall job;
    bool open_fails;
    Kind kind;
    uint32_t value;
    Calls calls;
  };
  const Case cases[] = {
      {"held", job_held(0x100 | 0x80), false, Kind::Found, 0x180, both},
      {"not held", job_query_fails(0, gone), false, Kind::QueryFailed, gone, size_only},
      {"short, other error", job_query_fails(40, 5), false, Kind::QueryFailed, 5, size_only},
      {"short, no error (Wine after EndDoc)", job_query_fails(0, 0), false, Kind::QueryFailed, 0,
       size_only},
      {"fill not held", job_fill_fails(gone), false, Kind::QueryFailed, gone, both},
      {"fill fails otherwise", job_fill_fails(5), false, Kind::QueryFailed, 5, both},
      {"queue cannot be opened",
       job_held(0x100),
       true,
       Kind::QueueUnavailable,
       0,
       {"OpenPrinterW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spooler = TableSpooler{};
    spooler.get_job = c.job;
    spooler.queues[u"Label Queue"] = {{.open_fails = c.open_fails}};
    const JobLookup lookup = service.job_status("Label Queue", 17);
    EXPECT_EQ(lookup.kind, c.kind);
    EXPECT_EQ(lookup.value, c.value);
    // Size query first; the fill call only after a size of a whole record; the close last.
    EXPECT_EQ(spooler.calls, c.calls);
    for (uint32_t id : spooler.jobs_asked) EXPECT_EQ(id, 17u);
    EXPECT_EQ(spooler.opened, c.open_fails ? std::vector<std::u16string>{}
                                           : std::vector<std::u16string>{u"Label Queue"});
    EXPECT_EQ(spooler.closed, c.open_fails ? std::vector<int>{} : std::vector<int>{1});
    EXPECT_TRUE(spooler.buffers_ok);
  }
}

TEST_F(SpoolerTable, DefaultQueueIsItsNameUpToTheFirstZero) {
  struct Case {
    const char* what;
    std::optional<std::u16string> name;
    bool unterminated;
    bool fill_fails;
    std::u16string expected;
    Calls calls;
  };
  const Calls both = {"GetDefaultPrinterW size", "GetDefaultPrinterW fill"};
  const Case cases[] = {
      {"none", std::nullopt, false, false, u"", {"GetDefaultPrinterW size"}},
      {"a name", u"Main", false, false, u"Main", both},
      {"unpaired surrogate as it is", std::u16string{u'M', 0xDC00}, false, false,
       std::u16string{u'M', 0xDC00}, both},
      {"every unit of the buffer is the name", u"Full", true, false, u"Full", both},
      {"fill fails", u"Full", false, true, u"", both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spooler.calls.clear();
    spooler.default_name = c.name;
    spooler.default_unterminated = c.unterminated;
    spooler.default_fill_fails = c.fill_fails;
    EXPECT_EQ(service.default_queue(), c.expected);
    EXPECT_EQ(spooler.calls, c.calls);
  }
}

}  // namespace
}  // namespace pelvorn
