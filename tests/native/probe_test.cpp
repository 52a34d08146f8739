// The status probe: the install layout and the browsers' registration through a replaced
// Windows-call table, the state files and queues through the fake services, and the order of the
// error lines.
#include "bin/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_fakes.h"

namespace pelvorn::status {
namespace {

using testing::FakeFile;
using testing::FakeServices;
using testing::FakeSystem;
using testing::FakeValue;
using testing::FakeWindows;
using testing::u16;

// Stands in for the known folder. The other paths join onto it with one backslash and keep the
// forward slashes of their relative parts, as JoiningRule shows.
const std::u16string LOCAL = u"C:\\Users\\me\\AppData\\Local";
const std::u16string HOST_EXE = LOCAL + u"\\Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe";
const std::u16string MANIFEST = LOCAL + u"\\Pelvorn/Print Tarnlink/com.pelvorn.print.json";
// State-file paths that the fake state folder is keyed by; the ledger and activity tests write
// their text under these.
const std::u16string LEDGER = LOCAL + u"\\com.pelvorn.print\\ledger.json";
const std::u16string ACTIVITY = LOCAL + u"\\com.pelvorn.print\\tarnlink-status.json";
// Chrome's subkey is the first one asked and Edge's the last, as the call counts in RegistryValues
// and OnlyTheEdgeKeyMatchesAfterTheOthersWereTried show.
const std::string CHROME = "Software\\Google\\Chrome\\NativeMessagingHosts\\com.pelvorn.print";
const std::string EDGE = "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.pelvorn.print";
const std::string QUEUE_PREFIX = "Operating-system printer queues could not be read: ";

constexpr uint32_t SYMLINK_TAG = 0xA000000C;   // name surrogate
constexpr uint32_t JUNCTION_TAG = 0xA0000003;  // name surrogate
constexpr uint32_t DEDUP_TAG = 0x80000013;     // not a name surrogate

// map::operator[] default-constructs a FakeFile with normal attributes, so both the host and the
// manifest exist as regular files.
FakeSystem installed_system() {
  FakeSystem s;
  s.local_app_data = LOCAL;
  s.files[HOST_EXE];
  s.files[MANIFEST];
  return s;
}

// A separator is added only when the base is nonempty and does not already end in a backslash or
// slash. A drive-only base such as "C:" still gets one.
TEST(Probe, JoiningRule) {
  EXPECT_EQ(join_relative(u"", u"a/b"), u"a/b");
  EXPECT_EQ(join_relative(u"C:\\x", u"a/b"), u"C:\\x\\a/b");
  EXPECT_EQ(join_relative(u"C:\\x\\", u"a/b"), u"C:\\x\\a/b");
  EXPECT_EQ(join_relative(u"C:\\x/", u"a/b"), u"C:\\x/a/b");
  EXPECT_EQ(join_relative(u"C:", u"a"), u"C:\\a");
}

TEST(Probe, NormalizeRegisteredPath) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Normalizing lowercases the text and turns forward slashes into backslashes. It strips NULs and
  // quotes from both ends, doubled quotes included. Spaces, interior quotes and interior NULs
  // stay. The last two cases lowercase non-ASCII text, where the byte length can change.
  const Case cases[] = {
      {"\"C:/Users/ME/x.json\"", "c:\\users\\me\\x.json"},
      {"\"\"C:\\A\"\"", "c:\\a"},
      {std::string("\0\"C:\\A\"\0", 7), "c:\\a"},
      {"\"C:\\A \"", "c:\\a "},
      {" C:\\A", " c:\\a"},
      {"C:\\a\"b", "c:\\a\"b"},
      {std::string("C:\\a\0b", 6), std::string("c:\\a\0b", 6)},
      {"\"\"\"", ""},
      {"", ""},
      {"C:\\\xC4\xB0STANBUL", "c:\\i\xCC\x87stanbul"},
      {"C:\\\xCE\x9F\xCE\xA3\\x", "c:\\\xCE\xBF\xCF\x82\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_registered_path(c.in), c.out) << c.in;
}

TEST(Probe, LocalAppDataDirAsksEveryTimeAndFreesTheText) {
  FakeSystem s;
  s.local_app_data = std::u16string{u'C', u':', u'\\', 0xD800, u'x'};  // a lone surrogate survives
  FakeWindows w(s);
  EXPECT_EQ(local_app_data_dir(), *s.local_app_data);
  EXPECT_EQ(local_app_data_dir(), *s.local_app_data);
  // The lookup is repeated, not cached: two calls ask twice and free each returned text.
  EXPECT_EQ(s.known_folder_calls, 2);
  EXPECT_EQ(s.freed_known_folder, 2);
  // With the folder absent, the fake returns a failure code and a null pointer, and the result is
  // nullopt.
  s.local_app_data.reset();
  EXPECT_EQ(local_app_data_dir(), std::nullopt);
}

TEST(Probe, RegularFiles) {
  struct Case {
    const char* name;
    FakeFile file;
    bool exists;
    bool regular;
  };
  // The fake does not resolve links: opening a link path returns the link's own entry, so these
  // cases rest on attributes and tag. A name-surrogate tag or the directory bit means not regular,
  // while other tags count as regular. When following fails with 1920, the entry is still judged
  // by its own tag and attributes. Access denied and the 1921 failure give false.
  const Case cases[] = {
      {"plain file", {}, true, true},
      {"missing", {}, false, false},
      {"directory", {.attributes = 0x10}, true, false},
      {"symbolic link itself", {.attributes = 0x400, .reparse_tag = SYMLINK_TAG}, true, false},
      {"junction itself", {.attributes = 0x410, .reparse_tag = JUNCTION_TAG}, true, false},
      {"other reparse point", {.attributes = 0x400, .reparse_tag = DEDUP_TAG}, true, true},
      {"unfollowable, not a link",
       {.attributes = 0x400, .reparse_tag = DEDUP_TAG, .open_error_following = 1920},
       true,
       true},
      {"unfollowable link",
       {.attributes = 0x400, .reparse_tag = SYMLINK_TAG, .open_error_following = 1920},
       true,
       false},
      {"unfollowable directory",
       {.attributes = 0x410, .reparse_tag = DEDUP_TAG, .open_error_following = 1920},
       true,
       false},
      {"access denied", {.open_error = 5}, true, false},
      {"other failure to follow", {.attributes = 0x400, .open_error_following = 1921}, true, false},
  };
  const std::u16string path = u"C:\\x\\file.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem s;
    if (c.exists) s.files[path] = c.file;
    FakeWindows w(s);
    EXPECT_EQ(is_regular_file(path), c.regular);
    // Every case must close what it opened. Its first open carries only backup semantics, with no
    // open-reparse-point flag, so it follows reparse points.
    EXPECT_EQ(s.open_handles, 0);
    ASSERT_FALSE(s.opens.empty());
    EXPECT_EQ(s.opens[0].flags, win::FILE_FLAG_BACKUP_SEMANTICS_);
    EXPECT_EQ(s.opens[0].share, 7u);
  }
}

// u16 drops the terminator, so the value is stored unterminated and the fake's registry read
// appends one.
void set_value(FakeSystem& s, const std::string& key, std::string_view utf8,
               bool expandable = false) {
  s.registry[key] = FakeValue{u16(utf8), expandable};
}

TEST(Probe, OnlyTheEdgeKeyMatchesAfterTheOthersWereTried) {
  FakeSystem s = installed_system();
  set_value(s, EDGE, "\"C:/USERS/ME/APPDATA/LOCAL/PELVORN/PRINT TARNLINK/COM.PELVORN.PRINT.JSON\"");
  FakeWindows w(s);
  FakeServices services;
  StatusSnapshot snap = probe_status(services.files, services.spooler);
  EXPECT_TRUE(snap.browser_registered);
  std::vector<std::string> keys;
  for (const auto& call : s.registry_calls) {
    keys.push_back(call.subkey);
    // REG_SZ only: asking for REG_EXPAND_SZ without RRF_NOEXPAND is refused by Windows.
    EXPECT_EQ(call.flags, win::RRF_RT_REG_SZ_);
  }
  // Each of the four keys before Edge's is asked once and fails as missing. Edge's key is asked
  // twice: first for the size with no buffer, then with a buffer to read the value.
  EXPECT_EQ(keys, (std::vector<std::string>{NATIVE_MESSAGING_KEYS[0], NATIVE_MESSAGING_KEYS[1],
                                            NATIVE_MESSAGING_KEYS[2], NATIVE_MESSAGING_KEYS[3],
                                            EDGE, EDGE}));
  EXPECT_FALSE(s.registry_calls[4].with_buffer);
  EXPECT_TRUE(s.registry_calls[5].with_buffer);
}

TEST(Probe, RegistryValues) {
  struct Case {
    const char* name;
    std::string value;
    bool expandable;
    bool registered;
  };
  // Matching compares normalized text and does not resolve paths. Quotes, case and slash direction
  // are ignored, and text after an embedded NUL does not stop a match. A trailing space, a doubled
  // backslash or another folder fails. The expandable case relies on the fake expanding
  // %LOCALAPPDATA% from s.environment.
  const Case cases[] = {
      {"exact", "C:\\Users\\me\\AppData\\Local\\Pelvorn\\Print Tarnlink\\com.pelvorn.print.json",
       false, true},
      {"quoted upper case with forward slashes",
       "\"C:/USERS/ME/APPDATA/LOCAL/PELVORN/PRINT TARNLINK/COM.PELVORN.PRINT.JSON\"", false, true},
      {"trailing space",
       "C:\\Users\\me\\AppData\\Local\\Pelvorn\\Print Tarnlink\\com.pelvorn.print.json ", false,
       false},
      {"embedded NUL",
       "C:\\Users\\me\\AppData\\Local\\Pelvorn\\Print Tarnlink\\com.pelvorn.print.json" +
           std::string(1, '\0') + "C:\\other",
       false, true},
      {"expandable", "%LOCALAPPDATA%\\Pelvorn\\Print Tarnlink\\com.pelvorn.print.json", true, true},
      {"doubled separator",
       "C:\\Users\\me\\AppData\\Local\\\\Pelvorn\\Print Tarnlink\\com.pelvorn.print.json", false,
       false},
      {"another folder",
       "C:\\Users\\me\\AppData\\Roaming\\Pelvorn\\Print Tarnlink\\"
       "com.pelvorn.print.json",
       false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem s = installed_system();
    s.environment["LOCALAPPDATA"] = LOCAL;
    set_value(s, CHROME, c.value, c.expandable);
    FakeWindows w(s);
    FakeServices services;
    // A match on the Chrome key costs its size query and its read, 2 calls. A miss adds one size
    // query for each of the four missing keys: 2 + 4 = 6.
    EXPECT_EQ(probe_status(services.files, services.spooler).browser_registered, c.registered);
    // A match ends the search; otherwise all five keys are asked.
    EXPECT_EQ(s.registry_calls.size(), c.registered ? 2u : 6u);
  }
}

TEST(Probe, InstallLayout) {
  const std::string registered =
      "C:\\Users\\me\\AppData\\Local\\Pelvorn\\Print Tarnlink\\com.pelvorn.print.json";
  struct Case {
    const char* name;
    void (*change)(FakeSystem&);
    bool registry_value;
    bool installed, registered, registry_read;
  };
  // The registry is read only when the manifest exists as a regular file. A directory at the host
  // path makes the host not installed, but the registry is still read.
  const Case cases[] = {
      {"installed, not registered", [](FakeSystem&) {}, false, true, false, true},
      {"installed and registered", [](FakeSystem&) {}, true, true, true, true},
      {"missing manifest leaves the registry unread",
       [](FakeSystem& s) { s.files.erase(MANIFEST); }, true, true, false, false},
      {"manifest directory leaves the registry unread",
       [](FakeSystem& s) { s.files[MANIFEST].attributes = win::FILE_ATTRIBUTE_DIRECTORY_; }, true,
       true, false, false},
      {"a directory at the host path is not installed",
       [](FakeSystem& s) { s.files[HOST_EXE].attributes = win::FILE_ATTRIBUTE_DIRECTORY_; }, false,
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem s = installed_system();
    c.change(s);
    if (c.registry_value) set_value(s, CHROME, registered);
    FakeWindows w(s);
    FakeServices services;
    StatusSnapshot snap = probe_status(services.files, services.spooler);
    EXPECT_EQ(snap.host_path, HOST_EXE);
    EXPECT_EQ(snap.host_installed, c.installed);
    EXPECT_EQ(snap.browser_registered, c.registered);
    EXPECT_EQ(!s.registry_calls.empty(), c.registry_read);
    // Every case asks the known folder three times and frees each answer, even when the registry
    // stays unread, and every handle ends closed.
    EXPECT_EQ(s.known_folder_calls, 3);
    EXPECT_EQ(s.freed_known_folder, 3);
    EXPECT_EQ(s.open_handles, 0);
  }
}

TEST(Probe, UnknownKnownFolder) {
  FakeSystem s;
  // With the known folder absent, the host path stays relative, so the fake entry is keyed by the
  // bare relative path.
  s.files[u"Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe"];  // relative to the current folder
  set_value(s, CHROME, "Pelvorn/Print Tarnlink/com.pelvorn.print.json");
  FakeWindows w(s);
  FakeServices services;
  services.spooler.enumeration_error = 1722;
  StatusSnapshot snap = probe_status(services.files, services.spooler);
  EXPECT_EQ(snap.host_path, u"Pelvorn/Print Tarnlink/bin/pelvorn-print-host.exe");
  EXPECT_TRUE(snap.host_installed);
  EXPECT_FALSE(snap.browser_registered);
  // Without a known folder the manifest is not even opened, so the registry is never read and the
  // relative value under CHROME cannot register.
  EXPECT_TRUE(s.registry_calls.empty());
  EXPECT_TRUE(snap.recent_jobs.empty());
  EXPECT_FALSE(snap.last_contact_ms);
  // The fake message text ends in CR LF, which does not appear in the error line before the
  // os-error suffix.
  EXPECT_EQ(snap.error_text, QUEUE_PREFIX + "Fake message 1722 (os error 1722)");
  EXPECT_EQ(s.known_folder_calls, 3);
  // Only the host path was looked at: no state file was opened.
  ASSERT_EQ(s.opens.size(), 1u);
  EXPECT_TRUE(services.files.reads.empty());
}

// Installs fakes with an empty system only so that error texts come from the faked FormatMessageW.
// They are removed when this returns, after the names are built.
QueueNames queues_of(pelvorn::testing::FakeSpooler& spooler) {
  FakeSystem s;  // the error texts
  FakeWindows w(s);
  return list_queue_names(spooler);
}

TEST(Probe, QueueNames) {
  pelvorn::testing::FakeSpooler spooler;
  spooler.records = {u"Zebra", u"label",   std::nullopt,  u"Label", u"",
                     u"Zebra", u"\xD800x", u"\u00C4rger", u"Lab"};
  QueueNames q = queues_of(spooler);
  // Names come out deduplicated and byte-sorted, with null and empty records dropped. The
  // non-ASCII names sort last because their UTF-8 lead bytes are above 0x7F, and the lone
  // surrogate becomes the replacement character.
  EXPECT_EQ(q.names, (std::vector<std::string>{"Lab", "Label", "Zebra", "label", "\xC3\x84rger",
                                               "\xEF\xBF\xBDx"}));
  EXPECT_FALSE(q.error);
}

TEST(Probe, NoQueuesIsNoError) {
  pelvorn::testing::FakeSpooler spooler;
  QueueNames q = queues_of(spooler);
  EXPECT_TRUE(q.names.empty());
  EXPECT_FALSE(q.error);
}

TEST(Probe, QueueFailures) {
  for (uint32_t error : {1722u, 1801u}) {
    pelvorn::testing::FakeSpooler spooler;
    spooler.records = {u"A"};
    spooler.enumeration_error = error;
    QueueNames q = queues_of(spooler);
    // Even with a record present, a failed enumeration gives no names, only the error line.
    EXPECT_TRUE(q.names.empty());
    EXPECT_EQ(q.error, QUEUE_PREFIX + "Fake message " + std::to_string(error) + " (os error " +
                           std::to_string(error) + ")");
  }
}

TEST(Probe, ErrorLinesQueueFirstThenLedger) {
  FakeSystem s = installed_system();
  FakeWindows w(s);
  FakeServices services;
  services.spooler.enumeration_error = 1722;
  services.files.files[LEDGER] = "";
  services.files.files[ACTIVITY] = "{\"last_contact_ms\": 77}";
  StatusSnapshot snap = probe_status(services.files, services.spooler);
  // Error lines are joined by a newline, queue line first. An empty ledger file is a parse error,
  // yet the activity file is still read for the last contact time.
  EXPECT_EQ(
      snap.error_text,
      QUEUE_PREFIX + "Fake message 1722 (os error 1722)\n" +
          "Recent job history could not be read: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(snap.last_contact_ms, 77u);
}

TEST(Probe, LedgerLineAloneAndJobs) {
  FakeSystem s = installed_system();
  FakeWindows w(s);
  FakeServices services;
  services.spooler.records = {u"B", u"A"};
  services.files.files[LEDGER] = "{\"schema\": 1, \"jobs\": 5}";
  StatusSnapshot snap = probe_status(services.files, services.spooler);
  // Queue names come back sorted, A before B, whatever the spooler order.
  EXPECT_EQ(snap.queue_names, (std::vector<std::string>{"A", "B"}));
  // A jobs field of the wrong type is the only error line here, since the enumeration succeeded.
  EXPECT_EQ(snap.error_text,
            "Recent job history could not be read: invalid type: integer `5`, expected a map at "
            "line 1 column 23");

  // The same fakes are reused with a valid ledger: the error text clears and one job is read. No
  // activity file exists, so there is no last contact time.
  services.files.files[LEDGER] =
      "{\"schema\": 1, \"jobs\": {\"k\": {\"intent_id\": \"i\", \"state\": \"S\", \"printer\": "
      "\"A\", \"updated_at_ms\": 3}}}";
  snap = probe_status(services.files, services.spooler);
  EXPECT_FALSE(snap.error_text);
  ASSERT_EQ(snap.recent_jobs.size(), 1u);
  EXPECT_EQ(snap.recent_jobs[0].intent_id, "i");
  EXPECT_FALSE(snap.last_contact_ms);
}

}  // namespace
}  // namespace pelvorn::status
