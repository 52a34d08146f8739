// submit_label on the fake state folder, with a GDI device and a clock behind the table.
#include <gtest/gtest.h>

#include <functional>

#include "fake_spooler.h"
#include "fake_state_folder.h"
#include "ledger.h"
#include "submit.h"
#include "submit_fakes.h"

namespace pelvorn {
namespace {

// The identity as text; the native digest does not fail.
std::string payload_sha256(const std::string& png, const std::string& printer,
                           const std::optional<std::string>& media, uint32_t dpi, uint16_t copies) {
  // Unwraps the digest for comparisons. A failed digest is recorded as a test failure by the
  // EXPECT, and the empty string returned can never equal a 64-character digest, so the calling
  // check fails too.
  HostResult<std::string> identity = compute_payload_sha256(png, printer, media, dpi, copies);
  EXPECT_TRUE(identity.ok());
  return identity.ok() ? *identity : std::string();
}

using testing::FakeGdiScope;

// Where the fake folder holds the saved ledger: the state directory given to every HostState
// below, plus ledger.json. Tests compare this file's text with serialize_ledger output to see
// exactly what was written.
const std::u16string LEDGER = u"C:\\state\\ledger.json";

// Two fixed digests, one without media and one with it. Any change in how the parts are combined
// or encoded alters them and fails this test.
TEST(PayloadSha256, PublishedIdentityVectors) {
  const std::string png("\x89PNG-bytes", 10);
  EXPECT_EQ(payload_sha256(png, "Zebra ZD420", std::nullopt, 203, 3),
            "a4a6fe2092cea1668047c86f644baf6c667d8dd6a40863681966a79317d9508a");
  EXPECT_EQ(payload_sha256(png, "Zebra ZD420", std::string("4x6"), 300, 1),
            "91839e98d5ab72b59371f3916148a51ef6be7a12f59705ec7e97f6fc8de6cb3c");
}

// The parts are concatenated as plain text, so moving characters between printer and media leaves
// the digest alone. "Queue"+"4x6", "Queue4"+"x6" and "Queue4x6" with no media all hash the same
// bytes.
TEST(PayloadSha256, PartsAreJoinedWithoutSeparators) {
  const std::string png = "png";
  const std::string whole = payload_sha256(png, "Queue", std::string("4x6"), 203, 1);
  EXPECT_EQ(payload_sha256(png, "Queue4", std::string("x6"), 203, 1), whole);
  EXPECT_EQ(payload_sha256(png, "Que", std::string("ue4x6"), 203, 1), whole);
  EXPECT_EQ(payload_sha256(png, "Queue4x6", std::nullopt, 203, 1), whole);
  // Every part counts.
  EXPECT_NE(payload_sha256(png, "Queue", std::string("4x6"), 203, 2), whole);
  EXPECT_NE(payload_sha256(png, "Queue", std::string("4x6"), 300, 1), whole);
  EXPECT_NE(payload_sha256("pnG", "Queue", std::string("4x6"), 203, 1), whole);
  // Sixty-four characters, the hex text of a 32-byte SHA-256 digest.
  EXPECT_EQ(whole.size(), 64u);
}

// Each test gets a fresh fixture. Members are built in declaration order, so the clock and the GDI
// table are installed before HostState exists, and both are removed in reverse order when the test
// ends.
class Submit : public ::testing::Test {
 protected:
  Submit() {
    // A nonzero stamp, so a test can see the DISPATCHING save replace it with a clock reading.
    state.ledger.updated_at_ms = 5;
    request.intent_id = "order-17:label.1";
    request.printer = "Label Queue";
    request.title = "Shipping label";
    request.copies = 3;
    request.dpi = 203;
    // Format, Base64 text, and the declared width and height, which match the 812 x 406 image
    // built below.
    request.payload = {"png", testing::encode_base64(png), 812, 406};
    // A 1200 x 600 page, wider than tall like the label. AFailedOutcomeSaveKeepsTheFailureInMemory
    // swaps these to 600 x 1200, and the attempt then fails with MEDIA_MISMATCH.
    fake.caps = {300, 300, 1200, 600};
    // Runs inside the fake CreateDCW, so it captures the ledger file as it stood at the moment
    // printing began.
    fake.at_create_dc = [this] { ledger_at_create_dc = folder.file(LEDGER); };
  }

  // at() throws when the attempt is absent, which fails the test instead of reading a default
  // record.
  const JobRecord& record() { return state.ledger.jobs.at(request.intent_id); }
  std::string identity() {
    return payload_sha256(png, request.printer, request.media, request.dpi, request.copies);
  }
  // The answer must have exactly these five members in this order, with the values the request and
  // the ledger give.
  void expect_result(const HostResult<json::Value>& r, bool duplicate, const std::string& job,
                     const std::string& st) {
    // An ASSERT inside a helper only returns from the helper; the calling test goes on with its
    // remaining checks.
    ASSERT_TRUE(r.ok()) << r.error().code << " " << r.error().message;
    const json::Object& o = *r->as_object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : o) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"duplicate", "intent_id", "os_job_id", "printer",
                                              "state"}));
    EXPECT_EQ(*o.at("duplicate").as_bool(), duplicate);
    EXPECT_EQ(*o.at("intent_id").as_string(), request.intent_id);
    EXPECT_EQ(*o.at("os_job_id").as_string(), job);
    EXPECT_EQ(*o.at("printer").as_string(), request.printer);
    EXPECT_EQ(*o.at("state").as_string(), st);
  }
  void expect_error(const HostResult<json::Value>& r, const char* c, const std::string& message) {
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, c);
    EXPECT_EQ(r.error().message, message);
  }
  // The error a failed ledger save gives, built the same way so it can be compared whole with
  // EXPECT_EQ.
  HostError save_error(uint32_t os) {
    return wrap_io_error(code::STATE_UNAVAILABLE, "Cannot save print-helper state",
                         IoError::os(os));
  }

  // Readings start at 1,700,000,000,000 and rise by 1. The DISPATCHING save takes the first
  // reading and the outcome save the second, 1,700,000,000,001.
  testing::FakeClock clock{1'700'000'000'000};
  FakeGdiScope gdi;
  testing::FakeGdi& fake = gdi.fake;
  // An 812 x 406 checkerboard of 8-pixel squares. Pixel (8, 0) gives (1 + 0) % 2 = 1 and takes the
  // first value; pixel (8, 8) gives 0 and takes the second.
  const std::string png = testing::make_png(812, 406, [](uint32_t x, uint32_t y) {
    return ((x / 8 + y / 8) % 2) ? 0xFFFFFFFFu : 0x000000FFu;
  });
  testing::FakeStateFolder folder;
  testing::FakeSpooler spooler;
  // The state is built over the fakes and the state directory, with an empty ledger.
  HostState state{folder, spooler, u"C:\\state", {}, {}};
  SubmitRequest request;
  std::string ledger_at_create_dc;  // what ledger.json held when printing began
};

// Shared by the repeats of an UNKNOWN record and of a DISPATCHING record.
const char* UNKNOWN_MESSAGE =
    "This attempt may already be in the operating-system queue. Use a deliberate reprint attempt "
    "instead of resubmitting it.";

TEST_F(Submit, NewAttemptIsSavedDispatchingBeforePrintingThenSubmitted) {
  auto r = submit_label(state, request);
  // Job "7" is the default job number the fake StartDocW returns.
  expect_result(r, false, "7", "SUBMITTED");

  // The file held the DISPATCHING record when the device context was asked for.
  JobRecord dispatching;
  dispatching.intent_id = request.intent_id;
  dispatching.payload_sha256 = identity();
  dispatching.state = "DISPATCHING";
  dispatching.printer = request.printer;
  dispatching.created_at_ms = 1'700'000'000'000;
  dispatching.updated_at_ms = 1'700'000'000'000;
  HostLedger at_dispatch;
  at_dispatch.updated_at_ms = 1'700'000'000'000;
  at_dispatch.jobs[request.intent_id] = dispatching;
  // The saved file held exactly one record, in DISPATCHING with no job number yet, and a ledger
  // stamp equal to the first clock reading.
  EXPECT_EQ(ledger_at_create_dc, serialize_ledger(at_dispatch));

  JobRecord submitted = dispatching;
  submitted.state = "SUBMITTED";
  submitted.os_job_id = "7";
  // The outcome save takes the next clock reading, one millisecond later.
  submitted.updated_at_ms = 1'700'000'000'001;
  EXPECT_EQ(record(), submitted);
  EXPECT_EQ(state.ledger.updated_at_ms, 1'700'000'000'001u);
  EXPECT_EQ(folder.file(LEDGER), serialize_ledger(state.ledger));
  // One save before printing and one after it.
  EXPECT_EQ(folder.writes, 2);
  // Three copies give three pages.
  EXPECT_EQ(fake.count("StartPage"), 3);
}

TEST_F(Submit, ARepeatAnswersFromTheLedgerAndPrintsNothing) {
  ASSERT_TRUE(submit_label(state, request).ok());
  const HostLedger before = state.ledger;
  const size_t calls = fake.calls.size();

  request.title = "Another title";  // not part of the identity
  expect_result(submit_label(state, request), true, "7", "SUBMITTED");
  // A duplicate answer makes no GDI call, no save and no change to the ledger.
  EXPECT_EQ(fake.calls.size(), calls);
  EXPECT_EQ(folder.writes, 2);
  EXPECT_EQ(state.ledger, before);

  // The duplicate answer reports whatever state is stored now, not the one answered the first
  // time.
  state.ledger.jobs.at(request.intent_id).state = "COMPLETED";
  expect_result(submit_label(state, request), true, "7", "COMPLETED");
}

TEST_F(Submit, ARepeatWithOtherOutputIsAConflict) {
  ASSERT_TRUE(submit_label(state, request).ok());
  const HostLedger before = state.ledger;
  const char* conflict = "This print-attempt identifier was already used for different output.";
  // Copies, dpi, printer and media are each part of the identity, so changing any one of them
  // alone gives a different digest under the same identifier.
  SubmitRequest other = request;
  other.copies = 2;
  expect_error(submit_label(state, other), code::INTENT_CONFLICT, conflict);
  other = request;
  other.dpi = 300;
  expect_error(submit_label(state, other), code::INTENT_CONFLICT, conflict);
  other = request;
  other.printer = "Other Queue";
  expect_error(submit_label(state, other), code::INTENT_CONFLICT, conflict);
  other = request;
  other.media = "4x2";
  expect_error(submit_label(state, other), code::INTENT_CONFLICT, conflict);
  EXPECT_EQ(state.ledger, before);
  EXPECT_EQ(folder.writes, 2);
}

TEST_F(Submit, StoredStatesDecideTheRepeat) {
  struct Case {
    const char* stored;
    const char* code;  // nullptr: a duplicate answer
    const char* message;
  };
  // State names are matched exactly: lowercase "submitted" and the empty string are corrupt, not
  // SUBMITTED.
  const Case cases[] = {
      {"FAILED", code::ATTEMPT_FAILED,
       "This attempt already failed. Use a deliberate reprint attempt with a new identifier."},
      {"UNKNOWN", code::UNKNOWN_OUTCOME, UNKNOWN_MESSAGE},
      {"DISPATCHING", code::UNKNOWN_OUTCOME, UNKNOWN_MESSAGE},
      {"SUBMITTED", nullptr, nullptr},
      {"OBSERVED", nullptr, nullptr},
      {"COMPLETED", nullptr, nullptr},
      {"submitted", code::STATE_CORRUPT, "The stored print attempt has an invalid state."},
      {"", code::STATE_CORRUPT, "The stored print attempt has an invalid state."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    JobRecord stored;
    stored.intent_id = request.intent_id;
    stored.payload_sha256 = identity();
    stored.state = c.stored;
    stored.printer = request.printer;
    stored.os_job_id = "41";
    // Stamps of 9, far from the clock, so any rewrite of the record would show in the comparison
    // below.
    stored.created_at_ms = stored.updated_at_ms = 9;
    state.ledger.jobs[request.intent_id] = stored;
    auto r = submit_label(state, request);
    if (c.code == nullptr)
      expect_result(r, true, "41", c.stored);
    else
      expect_error(r, c.code, c.message);
    EXPECT_EQ(record(), stored);
    // The identity is compared first, whatever the state.
    state.ledger.jobs[request.intent_id].payload_sha256[0] ^= 1;
    expect_error(submit_label(state, request), code::INTENT_CONFLICT,
                 "This print-attempt identifier was already used for different output.");
  }
  // Across every case nothing reached the printer and nothing was saved.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(folder.writes, 0);
}

TEST_F(Submit, ValidationFailureTouchesNothing) {
  std::string damaged = png;
  damaged[damaged.size() - 20] ^= 0x55;  // a checksum no longer matches
  struct Case {
    const char* what;
    std::function<void(SubmitRequest&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"copies", [](SubmitRequest& r) { r.copies = 11; }, "Copies must be between 1 and 10."},
      {"Base64", [](SubmitRequest& r) { r.payload.base64 = "-_-_"; },
       "The raster payload is not valid base64."},
      {"PNG", [&](SubmitRequest& r) { r.payload.base64 = testing::encode_base64(damaged); },
       "The raster payload is not a valid PNG image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SubmitRequest bad = request;
    c.change(bad);
    // Each refusal leaves the ledger empty, makes no GDI call and creates no file, so the checks
    // run before anything is recorded.
    expect_error(submit_label(state, bad), code::BAD_REQUEST, c.message);
    EXPECT_TRUE(state.ledger.jobs.empty());
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(folder.files.empty());
  }
}

// A failed DISPATCHING save leaves the record in memory as DISPATCHING and prints nothing.
TEST_F(Submit, DispatchingSaveFailurePrintsNothingAndARepeatIsUnknown) {
  folder.write_error = win::ERROR_ACCESS_DENIED_;
  auto r = submit_label(state, request);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), save_error(win::ERROR_ACCESS_DENIED_));
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(record().state, "DISPATCHING");

  folder.write_error.reset();
  // With saving working again, the repeat still meets the DISPATCHING record in memory and answers
  // an unknown outcome rather than printing.
  expect_error(submit_label(state, request), code::UNKNOWN_OUTCOME, UNKNOWN_MESSAGE);
  EXPECT_TRUE(fake.calls.empty());
}

// The second save, the one for the outcome, fails after the job has gone to the device.
TEST_F(Submit, OutcomeSaveFailureAfterAPrintAnswersTheSaveErrorThenDuplicate) {
  folder.write_error = win::ERROR_ACCESS_DENIED_;
  folder.writes_before_failure = 1;  // the DISPATCHING save succeeds
  auto r = submit_label(state, request);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), save_error(win::ERROR_ACCESS_DENIED_));
  EXPECT_EQ(fake.count("EndDoc"), 1);
  // Memory holds the outcome even though it could not be saved.
  EXPECT_EQ(record().state, "SUBMITTED");
  EXPECT_EQ(record().os_job_id, "7");
  // The file still holds the attempt as DISPATCHING.
  EXPECT_EQ(folder.file(LEDGER), ledger_at_create_dc);

  const size_t calls = fake.calls.size();
  // The repeat answers from memory as a duplicate and prints nothing more.
  expect_result(submit_label(state, request), true, "7", "SUBMITTED");
  EXPECT_EQ(fake.calls.size(), calls);
}

// Failures before the job exists on the device end as FAILED. Failures after pages were handed
// over end as UNKNOWN and abort the document. Either way the error is stored on the record.
TEST_F(Submit, PrintingFailuresEndFailedOrUnknownWithTheError) {
  struct Case {
    const char* call;
    int on;
    const char* state;
  };
  const Case cases[] = {{"CreateDCW", 1, "FAILED"},
                        {"StartDocW", 1, "FAILED"},
                        {"StretchDIBits", 2, "UNKNOWN"},
                        {"EndDoc", 1, "UNKNOWN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A local scope installs its own fake over the fixture's and restores it when the iteration
    // ends. Each case therefore starts with fresh counts and its own folder.
    FakeGdiScope local;
    local.fake.caps = {300, 300, 1200, 600};
    local.fake.fail_call = c.call;
    local.fake.fail_on = c.on;
    testing::FakeStateFolder local_folder;
    HostState s{local_folder, spooler, u"C:\\state", {}, {}};
    auto r = submit_label(s, request);
    ASSERT_FALSE(r.ok());
    const JobRecord& rec = s.ledger.jobs.at(request.intent_id);
    EXPECT_EQ(rec.state, c.state);
    EXPECT_EQ(rec.error_code, r.error().code);
    EXPECT_EQ(rec.error_message, r.error().message);
    EXPECT_EQ(rec.os_job_id, "");  // also when StartDocW had given a number
    // The outcome stamp comes from a later clock reading than the DISPATCHING one.
    EXPECT_LT(rec.created_at_ms, rec.updated_at_ms);
    EXPECT_EQ(s.ledger.updated_at_ms, rec.updated_at_ms);
    EXPECT_EQ(local_folder.file(LEDGER), serialize_ledger(s.ledger));
    // Only the UNKNOWN cases call AbortDoc.
    EXPECT_EQ(local.fake.count("AbortDoc"), std::string(c.state) == "UNKNOWN" ? 1 : 0);
  }
}

// Media is refused only after the attempt was saved as DISPATCHING, so it ends as a saved FAILED
// record: two writes and no GDI call.
TEST_F(Submit, MediaIsRefusedAfterTheDispatchingSave) {
  request.media = "4x2";
  auto r = submit_label(state, request);
  expect_error(r, code::MEDIA_UNSUPPORTED,
               "Windows media tokens are not supported yet; select the label size in the queue "
               "preferences.");
  EXPECT_EQ(folder.writes, 2);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(record().state, "FAILED");
  EXPECT_EQ(record().error_code, "MEDIA_UNSUPPORTED");
  // The repeat then meets the stored failure.
  expect_error(submit_label(state, request), code::ATTEMPT_FAILED,
               "This attempt already failed. Use a deliberate reprint attempt with a new "
               "identifier.");
}

// A 600 x 1200 page is taller than the 812 x 406 label, so the attempt fails with MEDIA_MISMATCH,
// and its outcome save then fails too.
TEST_F(Submit, AFailedOutcomeSaveKeepsTheFailureInMemory) {
  fake.caps = {300, 300, 600, 1200};
  folder.write_error = win::ERROR_ACCESS_DENIED_;
  folder.writes_before_failure = 1;
  auto r = submit_label(state, request);
  ASSERT_FALSE(r.ok());
  // The caller gets the save error, while memory keeps the FAILED record with the mismatch code.
  EXPECT_EQ(r.error(), save_error(win::ERROR_ACCESS_DENIED_));
  EXPECT_EQ(record().state, "FAILED");
  EXPECT_EQ(record().error_code, "MEDIA_MISMATCH");
}

TEST_F(Submit, ARecordThatVanishedWhilePrintingIsCorruptAndNothingMoreIsSaved) {
  // Printed, and failed with an unknown outcome: either way the record is gone when it is written.
  for (const char* fail_call : {"", "EndDoc"}) {
    SCOPED_TRACE(fail_call);
    FakeGdiScope local;
    local.fake.caps = {300, 300, 1200, 600};
    // An empty name matches no call, so nothing fails in that round.
    local.fake.fail_call = fail_call;
    testing::FakeStateFolder local_folder;
    HostState s{local_folder, spooler, u"C:\\state", {}, {}};
    // Clearing the ledger inside CreateDCW removes the record between the DISPATCHING save and the
    // outcome save.
    local.fake.at_create_dc = [&s] { s.ledger.jobs.clear(); };
    expect_error(submit_label(s, request), code::STATE_CORRUPT,
                 "The durable print attempt disappeared.");
    EXPECT_EQ(local.fake.count("EndDoc"), 1);
    EXPECT_EQ(local_folder.writes, 1);  // the DISPATCHING save only
    EXPECT_TRUE(s.ledger.jobs.empty());
  }
}

}  // namespace
}  // namespace pelvorn
