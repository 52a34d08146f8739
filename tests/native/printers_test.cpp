/*
 * Tests list_printers and default_printer_name against a FakeSpooler, which logs every question it
 * is asked and answers each queue from a status map or from a per-name sequence of answers.
 * Expected output is compared as compact JSON text, so the order of entries and of keys is checked
 * byte for byte. The tests cover the sort order, duplicate, null, empty, overlong and malformed
 * names, how status bits map to state words, and that a failed enumeration stops before any queue
 * is asked.
 */
#include "printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/utf.h"
#include "fake_spooler.h"
#include "win32/win_api.h"  // the Windows error numbers

namespace pelvorn {
namespace {

class Printers : public ::testing::Test {
 protected:
  // A queue added with std::nullopt gets no status entry, so the spooler has no answer for it;
  // tests either expect "unavailable" or set status_in_turn instead. Status is keyed by the UTF-8
  // form of the name, which is the form the listing asks under.
  void add(std::u16string name, std::optional<uint32_t> status = 0) {
    spooler.records.emplace_back(name);
    if (status) spooler.status[to_utf8(name)] = *status;
  }

  // Returns an empty string when list_printers fails, after recording the failure message, so any
  // comparison with expected JSON also fails.
  std::string listing() {
    auto result = list_printers(spooler);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    std::string out;
    if (result) json::write_compact(*result, out);
    return out;
  }

  testing::FakeSpooler spooler;
};

// Builds one expected printer object with its keys in the order the compact output shows them:
// enabled, name, state, uri.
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
  // Combined bits show which word wins. Paused with offline reads paused, and offline with a paper
  // jam stays offline. While printing (0x400), a paused, offline or error bit overrides printing.
  // Bits outside these words, such as toner low, leave the queue idle and enabled.
  const Case cases[] = {
      {0x0, "idle", true},
      {0x1 | 0x80, "paused", false},                      // paused + offline
      {0x80 | 0x8, "offline", false},                     // offline + paper jam
      {0x1000, "error", false},                           // not available
      {0x2, "error", false},                              // error
      {0x800000, "error", false},                         // server unknown
      {0x100, "printing", true},                          // I/O active
      {0x20000, "idle", true},                            // toner low
      {0x1000000 | 0x2000000 | 0x4000000, "idle", true},  // power save, server offline, driver
      {0x400 | 0x10, "error", false},                     // paper out while printing
      {0x400 | 0x1, "paused", false},                     // paused while printing
      {0x400 | 0x80, "offline", false},
      {0x10000, "printing", true},  // warming up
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
  add(u"alpha", 0x1);
  add(u"Label a", 0x400);
  add(u"Label B", 0x80);
  add(u"Label 2");
  add(u"Label");
  spooler.default_name = u"Label B";
  // Byte order puts upper case before lower case and a space before letters. So "Label" precedes
  // "Label 2" as its prefix, "Label B" (0x42) precedes "Label a" (0x61), and "Zebra" precedes
  // "alpha". The default is reported by name only and keeps its sorted place in the list.
  EXPECT_EQ(listing(), R"({"default_printer":"Label B","printers":[)" +
                           entry("Label", "idle", true) + "," + entry("Label 2", "idle", true) +
                           "," + entry("Label B", "offline", false) + "," +
                           entry("Label a", "printing", true) + "," + entry("Zebra", "idle", true) +
                           "," + entry("alpha", "paused", false) + "]}");
  // One enumeration, each queue asked in spooler order, the default last.
  const std::vector<std::string> expected_calls = {
      "records",        "status Zebra",   "status alpha", "status Label a",
      "status Label B", "status Label 2", "status Label", "default"};
  EXPECT_EQ(spooler.calls, expected_calls);
}

TEST_F(Printers, DuplicatesKeepTheirOwnStatesInSpoolerOrder) {
  add(u"Same", std::nullopt);
  add(u"Other");
  add(u"Same", std::nullopt);
  // Two queues with one name are told apart only by the order of questions: the first ask of
  // "Same" gets 0x1 and the second gets 0x100. After sorting, the two entries keep that spooler
  // order.
  spooler.status_in_turn["Same"] = {0x1, 0x100};
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" + entry("Other", "idle", true) +
                           "," + entry("Same", "paused", false) + "," +
                           entry("Same", "printing", true) + "]}");
  EXPECT_EQ(spooler.calls, (std::vector<std::string>{"records", "status Same", "status Other",
                                                     "status Same", "default"}));
}

TEST_F(Printers, NullAndEmptyNamesGiveNoEntry) {
  // A record with no name and one with an empty name are both dropped before any status question,
  // so only "Kept" is asked.
  spooler.records.emplace_back(std::nullopt);
  add(u"");
  add(u"Kept");
  spooler.records.emplace_back(std::nullopt);
  EXPECT_EQ(listing(),
            R"({"default_printer":"","printers":[)" + entry("Kept", "idle", true) + "]}");
  EXPECT_EQ(spooler.calls, (std::vector<std::string>{"records", "status Kept", "default"}));
}

TEST_F(Printers, NameOfTheLongestLengthIsListed) {
  const std::string longest(32767, 'n');
  // A name of MAX_QUEUE_NAME_UNITS - 1 units leaves room for its terminator within the limit. The
  // test expects that to be 32767 characters, listed and asked in full.
  add(std::u16string(MAX_QUEUE_NAME_UNITS - 1, u'n'));
  auto result = list_printers(spooler);
  ASSERT_TRUE(result);
  const auto& printers = *result->as_object()->at("printers").as_array();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(*printers[0].as_object()->at("name").as_string(), longest);
  EXPECT_EQ(spooler.calls, (std::vector<std::string>{"records", "status " + longest, "default"}));
}

TEST_F(Printers, NameWithoutTerminatorWithinTheLimitFailsTheWholeRequest) {
  add(u"Good");
  add(std::u16string(MAX_QUEUE_NAME_UNITS, u'n'));  // its 0 unit is the 32,769th
  auto result = list_printers(spooler);
  // One malformed name fails the whole listing, even though "Good" alone would have listed.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (HostError{"Windows returned an invalid print-queue name.",
                                       code::PRINT_SYSTEM_UNAVAILABLE}));
}

TEST_F(Printers, UnpairedSurrogateIsReplacedAndTheQueueAskedUnderTheConvertedName) {
  add(std::u16string{u'Q', 0xD800, u'x'}, std::nullopt);
  // The lone surrogate is replaced, and the status map is keyed by that converted name. Getting
  // status 0x1000 back proves the queue was asked under its UTF-8 form.
  spooler.status["Q\xEF\xBF\xBDx"] = 0x1000;
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" +
                           entry("Q\xEF\xBF\xBDx", "error", false) + "]}");
  EXPECT_EQ(spooler.calls,
            (std::vector<std::string>{"records", "status Q\xEF\xBF\xBDx", "default"}));
}

TEST_F(Printers, QueueFailuresAreUnavailableAndTheListingGoesOn) {
  // The queues that give no status, whichever the reason (windows_spooler_test.cpp has them).
  add(u"A open fails", std::nullopt);
  add(u"B short status", std::nullopt);
  add(u"C fill fails", std::nullopt);
  add(u"D fine", 0x200);
  // Each queue without an answer is listed as unavailable and disabled, and the next queue is
  // still asked.
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[)" +
                           entry("A open fails", "unavailable", false) + "," +
                           entry("B short status", "unavailable", false) + "," +
                           entry("C fill fails", "unavailable", false) + "," +
                           entry("D fine", "printing", true) + "]}");
}

TEST_F(Printers, EnumerationFailureIsPrintSystemUnavailable) {
  add(u"never seen");
  // Both codes end the listing at once, including the insufficient-buffer error, which gets no
  // second enumeration.
  for (uint32_t os : {uint32_t{1722}, win::ERROR_INSUFFICIENT_BUFFER_}) {
    // The spooler is reused across rounds, so its call log is cleared to check each round on its
    // own.
    spooler.calls.clear();
    spooler.enumeration_error = os;
    auto result = list_printers(spooler);
    ASSERT_FALSE(result);
    EXPECT_STREQ(result.error().code, code::PRINT_SYSTEM_UNAVAILABLE);
    EXPECT_EQ(result.error().message,
              "Windows could not enumerate print queues: " + io_error_text(IoError::os(os)));
    EXPECT_NE(result.error().message.find("(os error " + std::to_string(os) + ")"),
              std::string::npos);
    // Not retried, and no queue is asked.
    EXPECT_EQ(spooler.calls, std::vector<std::string>{"records"});
  }
}

TEST_F(Printers, NoQueuesIsAnEmptyList) {
  // The default name is reported even when there are no queues, and an empty default gives an
  // empty string.
  spooler.default_name = u"Elsewhere";
  EXPECT_EQ(listing(), R"({"default_printer":"Elsewhere","printers":[]})");
  spooler.default_name.clear();
  EXPECT_EQ(listing(), R"({"default_printer":"","printers":[]})");
}

TEST_F(Printers, DefaultPrinterName) {
  EXPECT_EQ(default_printer_name(spooler), "");

  spooler.default_name = u"Main";
  EXPECT_EQ(default_printer_name(spooler), "Main");

  spooler.default_name = std::u16string{u'M', 0xDC00};
  EXPECT_EQ(default_printer_name(spooler), "M\xEF\xBF\xBD");
}

}  // namespace
}  // namespace pelvorn
