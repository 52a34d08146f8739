// One request body in, one response body out: reading, checks, dispatch and encoding.
#include "protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch.h"
#include "fake_spooler.h"
#include "fake_state_folder.h"
#include "identifiers.h"
#include "state_files.h"
#include "submit_fakes.h"
#include "win32/win_api.h"

namespace pelvorn {
namespace {

// The hello result as encoded: its members appear in byte order of their keys, as encode_response
// writes any object.
const std::string HELLO_RESULT =
    R"({"arch":"x86_64","capabilities":["list_printers","submit_png","get_job","durable_idempotency"],"platform":"windows","protocol":1,"version":"0.2.0"})";
// Every unreadable body gets this answer; no request_id could be read, so an empty one is echoed.
const std::string NOT_PROTOCOL_JSON =
    R"({"protocol":1,"request_id":"","ok":false,"error":{"code":"BAD_REQUEST","message":"The native message is not valid protocol JSON."}})";

// The activity file inside the state folder that state_ is given; each recorded contact writes it.
const std::u16string ACTIVITY = u"C:\\state\\tarnlink-status.json";

class Protocol : public ::testing::Test {
 protected:
  // Protocol errors still come back as a successful HostResult holding an error body, so a failed
  // result is itself a test failure. The empty string then makes the comparison fail as well.
  std::string handle(std::string_view body) {
    HostResult<std::string> response = handle_message(body, state_);
    EXPECT_TRUE(response.ok());
    return response.ok() ? *response : std::string();
  }

  // The worked example expects the activity file to carry this millisecond value.
  testing::FakeClock clock_{1'765'800'000'123, 0};
  testing::FakeStateFolder folder_;
  testing::FakeSpooler spooler_;
  HostState state_{folder_, spooler_, u"C:\\state", {}, {}};
};

// The envelope keeps the fixed order protocol, request_id, ok, result, unlike the key-sorted
// result inside it, and echoes the request_id unchanged.
TEST_F(Protocol, WorkedExampleByteForByte) {
  EXPECT_EQ(handle(R"({"protocol":1,"request_id":"r-1","type":"hello"})"),
            R"({"protocol":1,"request_id":"r-1","ok":true,"result":)" + HELLO_RESULT + "}");
  EXPECT_EQ(folder_.writes, 1);
  EXPECT_EQ(folder_.written, std::vector<std::u16string>{ACTIVITY});
  // The contact at the clock's time, in the activity file's form (state_files_test has its lines).
  EXPECT_EQ(folder_.file(ACTIVITY), activity_text(1'765'800'000'123));
  // submit_png is listed among the capabilities, yet as a message type it is unknown.
  EXPECT_EQ(
      handle(R"({"protocol":1,"request_id":"r-1","type":"submit_png"})"),
      R"({"protocol":1,"request_id":"r-1","ok":false,"error":{"code":"UNKNOWN_MESSAGE","message":"The print helper does not support that message type."}})");
}

// The array form is read by position as protocol, request_id, type and an optional fourth element
// taken as the payload.
TEST_F(Protocol, ArrayFormIsAnsweredLikeTheObjectForm) {
  EXPECT_EQ(handle(R"([1,"r","hello"])"),
            R"({"protocol":1,"request_id":"r","ok":true,"result":)" + HELLO_RESULT + "}");
  EXPECT_EQ(handle(R"([1,"r","hello",{"any":[1,2]}])"),
            R"({"protocol":1,"request_id":"r","ok":true,"result":)" + HELLO_RESULT + "}");
}

// These bodies cover several cases. Some are not an object or array, or are an array of two or
// five elements. Some give protocol as anything but a plain non-negative integer below 2^32. Some
// have a missing, mistyped or repeated envelope member or payload. Others have content after the
// value, a byte order mark, a trailing comma, or a raw control byte, lone surrogate or invalid
// UTF-8 byte in a string. The last is malformed inside a member that would be skipped.
TEST_F(Protocol, BodiesThatAreNotARequest) {
  const std::vector<std::string> bodies = {
      "abc",
      "",
      R"("hello")",
      "1",
      "null",
      R"([1,"r"])",
      R"([1,"r","hello",null,5])",
      R"({"protocol":"1","request_id":"r","type":"hello"})",
      R"({"protocol":1.0,"request_id":"r","type":"hello"})",
      R"({"protocol":1e0,"request_id":"r","type":"hello"})",
      R"({"protocol":-1,"request_id":"r","type":"hello"})",
      R"({"protocol":-0,"request_id":"r","type":"hello"})",
      R"({"protocol":4294967296,"request_id":"r","type":"hello"})",
      R"({"protocol":null,"request_id":"r","type":"hello"})",
      R"({"protocol":01,"request_id":"r","type":"hello"})",
      R"({"request_id":"r","type":"hello"})",
      R"({"protocol":1,"type":"hello"})",
      R"({"protocol":1,"request_id":"r"})",
      R"({"protocol":1,"request_id":null,"type":"hello"})",
      R"({"protocol":1,"request_id":"r","type":5})",
      R"({"protocol":1,"request_id":"r","type":"hello","type":"hello"})",
      R"({"protocol":1,"protocol":1,"request_id":"r","type":"hello"})",
      R"({"protocol":1,"request_id":"r","type":"hello","payload":1,"payload":2})",
      R"({"protocol":1,"request_id":"r","type":"hello"}x)",
      R"({"protocol":1,"request_id":"r","type":"hello"}{})",
      "\xEF\xBB\xBF"
      R"({"protocol":1,"request_id":"r","type":"hello"})",
      R"({"protocol":1,"request_id":"r","type":"hello",})",
      R"({"protocol":1,"request_id":"r","type":"hel)"
      "\x01"
      R"(lo"})",
      R"({"protocol":1,"request_id":"r","type":"hello","payload":"\ud800"})",
      R"({"protocol":1,"request_id":"r)"
      "\xFF"
      R"(","type":"hello"})",
      R"({"protocol":1,"request_id":"r","type":"hello","extra":[1,}})",
  };
  // read_request rejects each body by itself too, so the failure comes from reading, not from
  // dispatch.
  for (const std::string& body : bodies) {
    EXPECT_EQ(handle(body), NOT_PROTOCOL_JSON) << body;
    EXPECT_FALSE(read_request(body).ok()) << body;
  }
  // No unreadable body counts as contact.
  EXPECT_EQ(folder_.writes, 0);
}

// The request object is the first level. So 126 nested arrays make 127 levels and pass, while 127
// arrays make 128 and fail. A member that is skipped rather than kept meets the same limit.
TEST_F(Protocol, NestingLimitCountsTheRequestAsFirstLevel) {
  auto nested = [](int levels) {  // the request object plus `levels` arrays in its payload
    return R"({"protocol":1,"request_id":"r","type":"hello","payload":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(read_request(nested(126)).ok());
  EXPECT_FALSE(read_request(nested(127)).ok());
  auto skipped = [](int levels) {
    return R"({"protocol":1,"request_id":"r","type":"hello","x":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(read_request(skipped(126)).ok());
  EXPECT_FALSE(read_request(skipped(127)).ok());
}

// Known members are found wherever they sit. The 0xFF byte that rejects a body inside request_id
// passes here inside a skipped member.
TEST_F(Protocol, UnknownMembersAreSkipped) {
  // A skipped member's strings are only checked for form, not read.
  std::string body =
      R"({"x":{"a":[true,null,1.5e3,"s"]},"protocol":1,"request_id":"r","type":"hello","y":")"
      "\xFF"
      R"("})";
  EXPECT_EQ(handle(body),
            R"({"protocol":1,"request_id":"r","ok":true,"result":)" + HELLO_RESULT + "}");
}

// White space before the value is accepted as well as after it.
TEST_F(Protocol, TrailingWhiteSpaceIsAccepted) {
  auto r = read_request(" \t\r\n{\"protocol\":1,\"request_id\":\"r\",\"type\":\"hello\"} \t\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->request_id, "r");
}

// A missing payload, a null one and an array without a fourth element all leave payload null.
TEST_F(Protocol, MissingAndNullPayloadAreTheSame) {
  auto missing = read_request(R"({"protocol":1,"request_id":"r","type":"get_job"})");
  auto null = read_request(R"({"payload":null,"protocol":1,"request_id":"r","type":"get_job"})");
  ASSERT_TRUE(missing.ok() && null.ok());
  EXPECT_TRUE(missing->payload.is_null());
  EXPECT_TRUE(null->payload.is_null());
  auto array = read_request(R"([1,"r","get_job"])");
  ASSERT_TRUE(array.ok());
  EXPECT_TRUE(array->payload.is_null());
}

// A repeated key inside the payload is allowed, unlike a repeated envelope member, which rejects
// the whole body.
TEST_F(Protocol, PayloadIsKeptAsAValue) {
  auto r = read_request(
      R"({"protocol":1,"request_id":"r","type":"get_job","payload":{"intent_id":"a","k":1,"k":2}})");
  ASSERT_TRUE(r.ok());
  const json::Object* o = r->payload.as_object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(*o->at("intent_id").as_string(), "a");
  EXPECT_EQ(o->at("k").as_number()->u, 2u);  // a repeated key in the payload keeps its last value
}

// A protocol other than 1 is answered before request_id is checked, so the bad id is echoed with
// PROTOCOL_MISMATCH rather than BAD_REQUEST. 4294967295 still reads as a number, and neither
// request records contact.
TEST_F(Protocol, ProtocolMismatchComesFirstAndRecordsNoContact) {
  EXPECT_EQ(
      handle(R"({"protocol":2,"request_id":"a b","type":"hello"})"),
      R"({"protocol":1,"request_id":"a b","ok":false,"error":{"code":"PROTOCOL_MISMATCH","message":"Expected protocol 1."}})");
  EXPECT_EQ(
      handle(R"({"protocol":4294967295,"request_id":"r","type":"hello"})"),
      R"({"protocol":1,"request_id":"r","ok":false,"error":{"code":"PROTOCOL_MISMATCH","message":"Expected protocol 1."}})");
  EXPECT_EQ(folder_.writes, 0);
}

// Once the protocol matches, contact is recorded before request_id is checked, and the rejected id
// is still echoed.
TEST_F(Protocol, BadRequestIdIsReportedAfterTheContactIsRecorded) {
  EXPECT_EQ(
      handle(R"({"protocol":1,"request_id":"a b","type":"hello"})"),
      R"({"protocol":1,"request_id":"a b","ok":false,"error":{"code":"BAD_REQUEST","message":"request_id contains unsupported characters."}})");
  EXPECT_EQ(folder_.writes, 1);
}

TEST_F(Protocol, RequestIdIsEchoedEscaped) {
  EXPECT_EQ(
      handle(R"({"protocol":1,"request_id":"q\"\u0001\u001f\b\t\n\f\r\\/)"
             "\x7F"
             R"(\u00e9","type":"hello"})"),
      R"({"protocol":1,"request_id":"q\"\u0001\u001f\b\t\n\f\r\\/)"
      "\x7F\xC3\xA9"
      R"(","ok":false,"error":{"code":"BAD_REQUEST","message":"request_id contains unsupported characters."}})");
}

// Types are compared byte for byte: a different case, a trailing space and the empty string are
// all unknown.
TEST_F(Protocol, TypeIsMatchedExactly) {
  for (const char* type : {"Hello", "submit_png", "hello ", ""}) {
    std::string body = std::string(R"({"protocol":1,"request_id":"r","type":")") + type + "\"}";
    EXPECT_EQ(
        handle(body),
        R"({"protocol":1,"request_id":"r","ok":false,"error":{"code":"UNKNOWN_MESSAGE","message":"The print helper does not support that message type."}})")
        << type;
  }
  EXPECT_EQ(folder_.writes, 4);  // an unsupported type still counts as contact
}

// A failed activity write is swallowed: hello is answered as usual and no file is left behind.
TEST_F(Protocol, ActivityFailureDoesNotChangeTheAnswer) {
  folder_.write_error = win::ERROR_ACCESS_DENIED_;
  EXPECT_EQ(handle(R"({"protocol":1,"request_id":"r-1","type":"hello"})"),
            R"({"protocol":1,"request_id":"r-1","ok":true,"result":)" + HELLO_RESULT + "}");
  EXPECT_TRUE(folder_.files.empty());
}

// A submit whose payload lacks the print job members is rejected after contact is recorded, and
// nothing else is written.
TEST_F(Protocol, ASubmitWhosePayloadIsNotAPrintJobIsABadRequest) {
  EXPECT_EQ(
      handle(R"({"protocol":1,"request_id":"r","type":"submit","payload":{"intent_id":"a"}})"),
      R"({"protocol":1,"request_id":"r","ok":false,"error":{"code":"BAD_REQUEST","message":"The print job does not match protocol 1."}})");
  EXPECT_EQ(folder_.written, std::vector<std::u16string>{ACTIVITY});  // the contact only
}

// ASCII digits, letters and - . : _ are allowed, tested here at the ends of each range, with a
// length from 1 up to the given maximum.
TEST(CheckIdentifier, AllowedBytesAndLengths) {
  std::string allowed = "09AZaz-.:_";
  EXPECT_TRUE(check_identifier("request_id", allowed, 128).ok());
  EXPECT_TRUE(check_identifier("request_id", std::string(128, 'a'), 128).ok());
  EXPECT_TRUE(check_identifier("intent_id", std::string(160, 'a'), 160).ok());
  // The rejected cases are one byte too long, empty, a space, a slash, a non-ASCII byte, an
  // embedded NUL (kept by the explicit length 3) and 0x7F.
  for (std::string bad :
       {std::string(129, 'a'), std::string(), std::string("a b"), std::string("a/b"),
        std::string("\xC3\xA9"), std::string("a\0b", 3), std::string("a\x7F")}) {
    HostStatus r = check_identifier("request_id", bad, 128);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_STREQ(r.error().code, "BAD_REQUEST");
    EXPECT_EQ(r.error().message, "request_id contains unsupported characters.");
  }
  // The message names the member given as the first argument. The limit is the third argument, so
  // 161 bytes fail against 160.
  HostStatus r = check_identifier("intent_id", std::string(161, 'a'), 160);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "intent_id contains unsupported characters.");
}

// Result objects are written compact with keys in byte order, so B precedes a and b, and the
// largest uint64_t keeps all its digits.
TEST(EncodeResponse, ResultIsCompactInKeyOrder) {
  json::Object o;
  o.emplace("b", json::Array{json::Value(true), json::Value(),
                             json::Value(uint64_t{18446744073709551615ull})});
  o.emplace("a", "x\"y");
  o.emplace("B", json::Object{});
  EXPECT_EQ(
      encode_response(Response{"id", json::Value(std::move(o))}),
      R"({"protocol":1,"request_id":"id","ok":true,"result":{"B":{},"a":"x\"y","b":[true,null,18446744073709551615]}})");
  // An error carries code then message, and the message is escaped like any string.
  EXPECT_EQ(
      encode_response(Response{"id", fail(HostError{"m\n", code::JOB_NOT_FOUND})}),
      R"({"protocol":1,"request_id":"id","ok":false,"error":{"code":"JOB_NOT_FOUND","message":"m\n"}})");
}

TEST(HelloResult, Members) {
  EXPECT_EQ(encode_response(Response{"", hello_result()}),
            R"({"protocol":1,"request_id":"","ok":true,"result":)" + HELLO_RESULT + "}");
}

}  // namespace
}  // namespace pelvorn
