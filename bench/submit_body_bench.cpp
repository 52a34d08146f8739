// The largest request the host reads: an 8 MiB submit body carrying the largest Base64 text it
// accepts (a 5 MiB PNG file). Measured in one run, on the same bytes:
//  - the host's reading of it (read_request, then read_submit_request);
//  - that reading plus the checks that come before the full PNG decode (the strict Base64 decode
//    and the PNG header probe);
//  - simdjson's DOM parse of the same body plus reading every member, as the yardstick;
//  - the strict Base64 decode alone;
//  - validate_submit of an 8 MiB body that holds a real, poorly compressing PNG of about 5 MB,
//    against its floor: libspng decoding the same PNG bytes alone with the check's settings.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base64.h"
#include "protocol.h"
#include "submit_validation.h"
#include "submit_body.h"
#include "../tests/native/raster_fixtures.h"

namespace pelvorn {
namespace {

constexpr uint32_t WIDTH = 812, HEIGHT = 406;

// A file that passes the header probe (signature, IHDR, the declared size) and fills the PNG
// limit with random bytes: everything up to the full decode sees a real-sized payload.
std::string png_like_file() {
  std::string png(MAX_PNG_BYTES, '\0');
  std::mt19937 rng(7);
  for (char& c : png) c = static_cast<char>(rng());
  static constexpr unsigned char head[] = {
      0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A,       0x0A,         0, 0, 0,           13,
      'I',  'H', 'D', 'R', 0,    0,    WIDTH >> 8, WIDTH & 0xFF, 0, 0, HEIGHT >> 8, HEIGHT & 0xFF};
  std::memcpy(png.data(), head, sizeof head);
  return png;
}

const std::string& base64_payload() {
  static const std::string text = testing::encode_base64(png_like_file());
  return text;
}

const std::string& submit_body() {
  static const std::string body = bench::submit_body(base64_payload(), WIDTH, HEIGHT);
  return body;
}

void BM_ReadSubmitBody(benchmark::State& state) {
  const std::string& body = submit_body();
  for (auto _ : state) {
    auto submit = bench::read_submit_body(body);
    if (!submit || submit->payload.base64.size() != base64_payload().size())
      state.SkipWithError("not read");
    benchmark::DoNotOptimize(submit);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSubmitBody)->Unit(benchmark::kMillisecond);

// The stages of validate_submit before its full decode: the text checks are microseconds; the
// Base64 decode and the header probe are what remains.
void BM_ReadSubmitBodyAndDecodeBase64(benchmark::State& state) {
  const std::string& body = submit_body();
  for (auto _ : state) {
    auto submit = bench::read_submit_body(body);
    if (!submit) state.SkipWithError("not read");
    std::optional<std::string> png(std::move(submit->payload.base64));
    if (!decode_base64_in_place(*png) || png->size() > MAX_PNG_BYTES)
      state.SkipWithError("not decoded");
    auto size = probe_png_header(*png);
    if (!size || size->width != WIDTH || size->height != HEIGHT) state.SkipWithError("bad header");
    benchmark::DoNotOptimize(png);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSubmitBodyAndDecodeBase64)->Unit(benchmark::kMillisecond);

// simdjson on the same body: DOM parse (it validates the UTF-8 of the whole text and unescapes
// every string into its own buffer), then every member read as the host reads it. With
// `new_parser` each message gets a parser of its own, so its buffers are fresh memory every time
// as the host's strings are; otherwise one parser keeps its buffers, simdjson's usual way.
void simdjson_submit_body(benchmark::State& state, bool new_parser) {
  const std::string& body = submit_body();
  std::optional<simdjson::dom::parser> kept(std::in_place);
  // simdjson reads up to SIMDJSON_PADDING bytes past the end; give it a padded copy once.
  const simdjson::padded_string padded(body);
  for (auto _ : state) {
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser& parser = new_parser ? own.emplace() : *kept;
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc)) state.SkipWithError("parse failed");
    uint64_t protocol = 0, copies = 0, dpi = 0, width = 0, height = 0;
    std::string_view request_id, type, intent_id, printer, title, format, base64;
    simdjson::dom::element payload, raster;
    bool bad = doc["protocol"].get(protocol) || doc["request_id"].get(request_id) ||
               doc["type"].get(type) || doc["payload"].get(payload) ||
               payload["intent_id"].get(intent_id) || payload["printer"].get(printer) ||
               payload["title"].get(title) || payload["copies"].get(copies) ||
               payload["dpi"].get(dpi) || payload["payload"].get(raster) ||
               raster["format"].get(format) || raster["base64"].get(base64) ||
               raster["width_px"].get(width) || raster["height_px"].get(height);
    if (bad || base64.size() != base64_payload().size()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(base64);
    benchmark::DoNotOptimize(protocol + copies + dpi + width + height);
    benchmark::DoNotOptimize(request_id.size() + type.size() + intent_id.size() + printer.size() +
                             title.size() + format.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
void BM_SimdjsonSubmitBody(benchmark::State& state) { simdjson_submit_body(state, false); }
BENCHMARK(BM_SimdjsonSubmitBody)->Unit(benchmark::kMillisecond);
void BM_SimdjsonSubmitBodyNewParser(benchmark::State& state) { simdjson_submit_body(state, true); }
BENCHMARK(BM_SimdjsonSubmitBodyNewParser)->Unit(benchmark::kMillisecond);

// Throughput is counted in Base64 text read.
void BM_DecodeBase64(benchmark::State& state) {
  const std::string& text = base64_payload();
  for (auto _ : state) {
    auto png = decode_base64(text);
    if (!png || png->size() != MAX_PNG_BYTES) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(png);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["decoded_bytes"] = static_cast<double>(MAX_PNG_BYTES);
}
BENCHMARK(BM_DecodeBase64)->Unit(benchmark::kMillisecond);

// The same text decoded where it lies, as validate_submit decodes the request's own text; the
// copy it works on is made outside the clock.
void BM_DecodeBase64InPlace(benchmark::State& state) {
  const std::string& text = base64_payload();
  std::string own;
  for (auto _ : state) {
    state.PauseTiming();
    own = text;
    state.ResumeTiming();
    if (!decode_base64_in_place(own) || own.size() != MAX_PNG_BYTES)
      state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(own);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeBase64InPlace)->Unit(benchmark::kMillisecond);

// The submit of a real PNG of about 5 MB: the body read once, as the host reads it, then
// validate_submit in full (Base64 decode, header probe, the whole decode as a check).
const std::string& real_png() {
  static const std::string png = bench::noisy_png();
  return png;
}

const SubmitRequest& real_png_request() {
  static const SubmitRequest request = [] {
    const std::string& png = real_png();
    auto size = probe_png_header(png);
    std::string body = bench::submit_body(testing::encode_base64(png), size->width, size->height);
    return *bench::read_submit_body(body);
  }();
  return request;
}

// As submit_label checks a request it owns: the Base64 text is decoded where it lies (each run
// works on a copy of the request made outside the clock).
void BM_ValidateSubmitRealPng(benchmark::State& state) {
  const SubmitRequest& request = real_png_request();
  size_t png_bytes = 0;
  SubmitRequest own;
  for (auto _ : state) {
    state.PauseTiming();
    own = request;
    state.ResumeTiming();
    auto png = validate_submit_in_place(own);
    if (!png) state.SkipWithError("not valid");
    png_bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * png_bytes));
  state.counters["png_bytes"] = static_cast<double>(png_bytes);
}
BENCHMARK(BM_ValidateSubmitRealPng)->Unit(benchmark::kMillisecond);

// The floor of the line above: bench::spng_decode_floor, libspng on its own.
void BM_SpngDecodeFloorRealPng(benchmark::State& state) {
  const std::string& png = real_png();
  for (auto _ : state) {
    if (!bench::spng_decode_floor(png)) state.SkipWithError("not decoded");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_SpngDecodeFloorRealPng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelvorn

BENCHMARK_MAIN();
