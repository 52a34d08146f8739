#include "printers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>

#include "common/json_writer.h"
#include "table_services.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

using win::Handle;

// What one OpenPrinterW of a name leads to.
struct QueueBehaviour {
  bool open_fails = false;
  uint32_t status_bytes = sizeof(win::PrinterInfo6View);  // reported by the size query
  bool fill_fails = false;
  uint32_t status = 0;
};

// A spooler behind the Windows-call table. The table holds plain function pointers, so the fake
// entries reach their state through this one pointer.
struct FakeSpooler {
  // Queue records in spooler order: nullopt is a null pPrinterName; the units are written with a
  // 0 unit after them.
  std::vector<std::optional<std::u16string>> records;
  bool size_query_reports_zero = false;
  int32_t size_query_result = 0;  // Windows answers a size query with FALSE and 122
  uint32_t size_query_error = win::ERROR_INSUFFICIENT_BUFFER_;
  uint32_t extra_needed = 0;  // added to the byte count, to make it odd
  std::optional<uint32_t> fill_error;
  std::optional<uint32_t> returned_override;
  std::map<std::u16string, std::deque<QueueBehaviour>> queues;  // consumed one per open
  std::optional<std::u16string> default_name;
  bool default_fill_fails = false;
  bool default_unterminated = false;

  uint32_t last_error = 0;
  std::vector<std::string> calls;
  std::vector<std::u16string> opened;  // index + 1 is the handle
  std::vector<int> closed;             // how often each handle was closed
  std::vector<QueueBehaviour> behaviour;
  int get_printer_calls = 0;
  bool buffers_ok = true;  // every fill buffer was aligned, zeroed and given the reported size
};

FakeSpooler* fake = nullptr;

size_t index_of(Handle h) { return reinterpret_cast<uintptr_t>(h) - 1; }

bool zeroed_and_aligned(const uint8_t* buffer, uint32_t needed) {
  if (reinterpret_cast<uintptr_t>(buffer) % 8 != 0) return false;
  const size_t raised = (size_t{needed} + 7) / 8 * 8;
  for (size_t i = 0; i < raised; ++i) {
    if (buffer[i] != 0) return false;
  }
  return true;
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
  EXPECT_EQ(flags, 6u);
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
  if (size != total || !zeroed_and_aligned(buffer, size)) fake->buffers_ok = false;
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
  ++fake->get_printer_calls;
  EXPECT_EQ(level, 6u);
  const QueueBehaviour& b = fake->behaviour.at(index_of(printer));
  *needed = b.status_bytes;
  if (!buffer) {
    EXPECT_EQ(size, 0u);
    fake->last_error = win::ERROR_INSUFFICIENT_BUFFER_;
    return 0;
  }
  if (size != b.status_bytes || !zeroed_and_aligned(buffer, size)) fake->buffers_ok = false;
  if (b.fill_fails) {
    fake->last_error = win::ERROR_ACCESS_DENIED_;
    return 0;
  }
  reinterpret_cast<win::PrinterInfo6View*>(buffer)->dwStatus = b.status;
  return 1;
}

int32_t fake_close_printer(Handle printer) {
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

class Printers : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &spooler;
    auto& api = guard.api();
    api.EnumPrintersW = fake_enum_printers;
    api.OpenPrinterW = fake_open_printer;
    api.GetPrinterW = fake_get_printer;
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

  void add(std::u16string name, QueueBehaviour b = {}) {
    spooler.records.emplace_back(name);
    spooler.queues[name].push_back(b);
  }

  std::string listing() {
    auto result = list_printers(testing::table_spooler());
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    std::string out;
    if (result) json::write_compact(*result, out);
    return out;
  }

  win::ScopedWinApi guard;
  FakeSpooler spooler;
};

std::string entry(const std::string& name, const std::string& state, bool enabled) {
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"name":")" + name +
         R"(","state":")" + state + R"(","uri":"winspool"})";
}

TEST(QueueStateFromStatus, StateWords) {
  struct Case {
    uint32_t status;
    const char* word;
    bool enabled;
  };
  const Case cases[] = {
      {0x0, "idle", true},
      {0x1 | 0x80, "paused", false},        // paused + offline
      {0x80 | 0x8, "offline", false},       // offline + paper jam
      {0x1000, "error", false},             // not available
      {0x2, "error", false},                // error
      {0x800000, "error", false},           // server unknown
      {0x100, "printing", true},            // I/O active
      {0x20000, "idle", true},              // toner low
      {0x1000000 | 0x2000000 | 0x4000000, "idle", true},  // power save, server offline, driver
      {0x400 | 0x10, "error", false},       // paper out while printing
      {0x400 | 0x1, "paused", false},       // paused while printing
      {0x400 | 0x80, "offline", false},
      {0x10000, "printing", true},          // warming up
      {0x8000 | 0x20000, "printing", true},
  };
  for (const Case& c : cases) {
    QueueState s = queue_state_from_status(c.status);
    EXPECT_EQ(s.state, c.word) << std::hex << c.status;
    EXPECT_EQ(s.enabled, c.enabled) << std::hex << c.status;
  }
}

TEST_F(Printers, ListsQueuesSortedByBytesWithTheDefaultAskedLast) {
  add(u"Zebra");
  add(u"alpha", {.status = 0x1});
  add(u"Label a", {.status = 0x400});
  add(u"Label B", {.status = 0x80});
  add(u"Label 2");
  add(u"Label");
  spooler.default_name = u"Label B";
  EXPECT_EQ(listing(), R"({"default_printer":"Label B","printers":[)" +
                           entry("Label", "idle", true) + "," + entry("Label 2", "idle", true) +
                           "," + entry("Label B", "offline", false) + "," +
                           entry("Label a", "printing", true) + "," +
                           entry("Zebra", "idle", true) + "," + entry("alpha", "paused", false) +
                           "]}");
  const std::vector<std::string> expected_calls = {
      "EnumPrintersW size",      "EnumPrintersW fill",     "OpenPrinterW", "OpenPrinterW",
      "OpenPrinterW",            "OpenPrinterW",           "OpenPrinterW", "OpenPrinterW",
      "GetDefaultPrinterW size", "GetDefaultPrinterW fill"};
  EXPECT_EQ(spooler.calls, expected_calls);
}

TEST_F(Printers, DuplicatesKeepTheirOwnStatesInSpoolerOrder) {
  add(u"Same", {.status = 0x1});
  add(u"Other");
  add(u"Same", {.status = 0x100});
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" + entry("Other", "idle", true) +
                           "," + entry("Same", "paused", false) + "," +
                           entry("Same", "printing", true) + "]}");
  EXPECT_EQ(spooler.opened.size(), 3u);
}

TEST_F(Printers, NullAndEmptyNamesGiveNoEntry) {
  spooler.records.emplace_back(std::nullopt);
  add(u"");
  add(u"Kept");
  spooler.records.emplace_back(std::nullopt);
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" + entry("Kept", "idle", true) + "]}");
  EXPECT_EQ(spooler.opened, std::vector<std::u16string>{u"Kept"});
}

TEST_F(Printers, NameOfTheLongestLengthIsListed) {
  const std::u16string longest(MAX_QUEUE_NAME_UNITS - 1, u'n');
  add(longest);
  auto result = list_printers(testing::table_spooler());
  ASSERT_TRUE(result);
  const auto& printers = *result->as_object()->at("printers").as_array();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(*printers[0].as_object()->at("name").as_string(), std::string(32767, 'n'));
  EXPECT_EQ(spooler.opened, std::vector<std::u16string>{longest});
}

TEST_F(Printers, NameWithoutTerminatorWithinTheLimitFailsTheWholeRequest) {
  add(u"Good");
  add(std::u16string(MAX_QUEUE_NAME_UNITS, u'n'));  // its 0 unit is the 32,769th
  auto result = list_printers(testing::table_spooler());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (HostError{"Windows returned an invalid print-queue name.",
                                       code::PRINT_SYSTEM_UNAVAILABLE}));
}

TEST_F(Printers, UnpairedSurrogateIsReplacedAndTheQueueOpenedUnderTheConvertedName) {
  add(std::u16string{u'Q', 0xD800, u'x'});
  spooler.queues[u"Q\uFFFDx"].push_back({.status = 0x1000});
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" +
                           entry("Q\xEF\xBF\xBDx", "error", false) + "]}");
  EXPECT_EQ(spooler.opened, std::vector<std::u16string>{u"Q\uFFFDx"});
}

TEST_F(Printers, QueueFailuresAreUnavailableAndTheListingGoesOn) {
  add(u"A open fails", {.open_fails = true});
  add(u"B short status", {.status_bytes = 3});
  add(u"C fill fails", {.fill_fails = true});
  add(u"D fine", {.status = 0x200});
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" +
                           entry("A open fails", "unavailable", false) + "," +
                           entry("B short status", "unavailable", false) + "," +
                           entry("C fill fails", "unavailable", false) + "," +
                           entry("D fine", "printing", true) + "]}");
  // B: only the size query; C and D: both calls.
  EXPECT_EQ(spooler.get_printer_calls, 1 + 2 + 2);
  EXPECT_EQ(spooler.opened.size(), 3u);
}

TEST_F(Printers, SizeQueryFailingWithNoBytesIsAnEnumerationError) {
  add(u"never seen");
  spooler.size_query_reports_zero = true;
  spooler.size_query_error = 1722;
  auto result = list_printers(testing::table_spooler());
  ASSERT_FALSE(result);
  EXPECT_STREQ(result.error().code, code::PRINT_SYSTEM_UNAVAILABLE);
  EXPECT_EQ(result.error().message,
            "Windows could not enumerate print queues: " + io_error_text(IoError::os(1722)));
  EXPECT_NE(result.error().message.find("(os error 1722)"), std::string::npos);
}

TEST_F(Printers, FailingFillIsNotRetried) {
  add(u"A");
  spooler.fill_error = win::ERROR_INSUFFICIENT_BUFFER_;  // the list grew between the two calls
  auto result = list_printers(testing::table_spooler());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Windows could not enumerate print queues: " +
                                        io_error_text(IoError::os(win::ERROR_INSUFFICIENT_BUFFER_)));
  EXPECT_EQ(spooler.calls, (std::vector<std::string>{"EnumPrintersW size", "EnumPrintersW fill"}));
}

TEST_F(Printers, NoQueuesIsAnEmptyList) {
  spooler.default_name = u"Elsewhere";
  spooler.size_query_result = 1;
  spooler.size_query_reports_zero = true;
  EXPECT_EQ(listing(), R"({"default_printer":"Elsewhere","printers":[]})");

  FakeSpooler zero_records;
  spooler = zero_records;
  add(u"A");
  spooler.returned_override = 0;
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[]})");
}

TEST_F(Printers, FillBufferIsRaisedToEightButGivenTheReportedSize) {
  spooler.extra_needed = 3;  // an odd byte count
  add(u"A");
  listing();
  // fake_enum_printers checked the size given, the alignment and the zeros up to the raised size.
  EXPECT_TRUE(spooler.buffers_ok);
}

TEST_F(Printers, DefaultPrinterName) {
  EXPECT_EQ(default_printer_name(testing::table_spooler()), "");

  spooler.default_name = u"Main";
  EXPECT_EQ(default_printer_name(testing::table_spooler()), "Main");

  spooler.default_name = std::u16string{u'M', 0xDC00};
  EXPECT_EQ(default_printer_name(testing::table_spooler()), "M\xEF\xBF\xBD");

  spooler.default_name = u"Full";
  spooler.default_unterminated = true;  // every unit of the buffer is the name
  EXPECT_EQ(default_printer_name(testing::table_spooler()), "Full");

  spooler.default_unterminated = false;
  spooler.default_fill_fails = true;
  EXPECT_EQ(default_printer_name(testing::table_spooler()), "");
}

}  // namespace
}  // namespace pelvorn
