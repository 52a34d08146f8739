// validate_submit of the largest submit under Wine: an 8 MiB body that holds a real PNG of about
// 5 MB which compresses poorly (bench/submit_body.h), against THE FLOOR: libspng decoding the
// same PNG bytes on its own with the settings of the host's check (bench::spng_decode_floor).
// The body is read once as the host reads it; then ROUNDS times, in turn: the floor,
// validate_submit as the host runs it (the Base64 text decoded where it lies), the strict Base64
// decode alone, and the reading plus validate_submit of the whole body. Run by
// bench/wine_validate_submit.py; prints one JSON line of every run's time.
//
//     win_validate_submit.exe [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base64.h"
#include "submit_body.h"
#include "submit_validation.h"
#include "win_bench.h"
#include "../tests/native/raster_fixtures.h"

int main(int argc, char** argv) {
  using namespace pelvorn;
  using bench::die;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  if (rounds < 1) die("bad count");
  const std::string png = bench::noisy_png();
  auto size = probe_png_header(png);
  if (!size || png.size() > MAX_PNG_BYTES) die("the PNG does not fit the limits");
  const std::string base64 = testing::encode_base64(png);
  const std::string body = bench::submit_body(base64, size->width, size->height);
  auto request = bench::read_submit_body(body);
  if (!request) die("the body is not a submit");

  std::vector<double> floor_ms, validate_ms, base64_ms, whole_ms;
  for (int i = 0; i < rounds; ++i) {
    auto start = bench::Clock::now();
    if (!bench::spng_decode_floor(png)) die("the floor did not decode");
    floor_ms.push_back(bench::ms_since(start));

    // As submit_label checks the request it owns: on a copy made outside the clock.
    SubmitRequest own = *request;
    start = bench::Clock::now();
    auto checked = validate_submit_in_place(own);
    validate_ms.push_back(bench::ms_since(start));
    if (!checked || *checked != png) die("validate_submit refused the body");

    std::string text = request->payload.base64;
    start = bench::Clock::now();
    const bool decoded = decode_base64_in_place(text);
    base64_ms.push_back(bench::ms_since(start));
    if (!decoded) die("no Base64");

    // Both results are dropped after the clock stops, as for validate_submit above.
    std::optional<HostResult<SubmitRequest>> read;
    std::optional<HostResult<std::string>> whole;
    start = bench::Clock::now();
    read.emplace(bench::read_submit_body(body));
    if (*read) whole.emplace(validate_submit_in_place(**read));
    whole_ms.push_back(bench::ms_since(start));
    if (!whole || !*whole) die("the whole submit failed");
  }
  std::printf(
      "{\"png_bytes\":%zu,\"width\":%u,\"height\":%u,\"body_bytes\":%zu,"
      "\"floor_spng_decode_ms\":%s,\"validate_submit_ms\":%s,\"decode_base64_ms\":%s,"
      "\"read_and_validate_ms\":%s}\n",
      png.size(), size->width, size->height, body.size(), bench::json_ms(floor_ms).c_str(),
      bench::json_ms(validate_ms).c_str(), bench::json_ms(base64_ms).c_str(),
      bench::json_ms(whole_ms).c_str());
  return 0;
}
