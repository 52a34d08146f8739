// The reader on the largest request: an 8 MiB submit body whose payload is one ~7 MB Base64
// string, read whole as a value and stepped over; and the escaping of that string on output.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "common/json_reader.h"
#include "common/json_value.h"
#include "common/json_writer.h"

namespace pelvorn::json {
namespace {

// The request text is padded with spaces to exactly this many bytes (8,388,608).
constexpr size_t REQUEST_BYTES = 8 * 1024 * 1024;

// The fixed seed gives the same text on every run, and each character is one of the 64 Base64
// characters, picked by rng() % 64.
std::string base64_text(size_t n) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  std::string s(n, 'A');
  for (char& c : s) c = alphabet[rng() % 64];
  return s;
}

// Built once, on the first call, and shared by the reading benchmarks, so building the text is
// never timed.
const std::string& large_request() {
  static const std::string text = [] {
    std::string t =
        "{\"protocol\":1,\"request_id\":\"r-1\",\"type\":\"submit\",\"payload\":{\"intent_id\":"
        "\"i-1\",\"printer\":\"Label Printer\",\"copies\":1,\"title\":\"label\",\"raster\":{"
        "\"format\":\"png\",\"width_px\":812,\"height_px\":406,\"png_base64\":\"";
    t += base64_text(7'000'000);
    t += "\"}}}";
    // The prefix plus 7,000,000 Base64 characters stays well under 8,388,608 bytes, so resize only
    // appends spaces and never cuts the text.
    t.resize(REQUEST_BYTES, ' ');  // trailing white space is allowed
    return t;
  }();
  return text;
}

void BM_ReadValueLargeRequest(benchmark::State& state) {
  const std::string& text = large_request();
  for (auto _ : state) {
    Reader r(text);
    ReadResult<Value> v = read_value(r);
    // end_document also checks that nothing but white space follows the value, so the padding is
    // read through too.
    if (!v || !r.end_document()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadValueLargeRequest)->Unit(benchmark::kMillisecond);

void BM_SkipValueLargeRequest(benchmark::State& state) {
  const std::string& text = large_request();
  for (auto _ : state) {
    Reader r(text);
    // Steps over the whole request without building a value, as the floor of the read above.
    if (!r.skip_value() || !r.end_document()) state.SkipWithError("not read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipValueLargeRequest)->Unit(benchmark::kMillisecond);

void BM_EscapeLargeString(benchmark::State& state) {
  const std::string s = base64_text(7'000'000);
  for (auto _ : state) {
    // A fresh output string each time, so its growth is part of each timed escape.
    std::string out;
    json_escape(s, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_EscapeLargeString)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelvorn::json

BENCHMARK_MAIN();
