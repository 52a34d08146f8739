#include "common/png.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "raster_fixtures.h"
#include "test_suites.h"

namespace pelvorn::png {
namespace {

using pelvorn::testing::make_png;
using pelvorn::testing::png_suite_dir;
using pelvorn::testing::read_file;
using pelvorn::testing::suite_is_present;
using pelvorn::testing::with_header_size;

constexpr size_t LIMIT = 536'870'912;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Png, DecodesEveryPixelFormToRgba) {
  struct Case {
    uint8_t color_type, bit_depth;
  };
  const Case cases[] = {{0, 1},  {0, 2}, {0, 4}, {0, 8},  {0, 16}, {2, 8},
                        {2, 16}, {3, 8}, {4, 8}, {4, 16}, {6, 8},  {6, 16}};
  for (const Case& c : cases) {
    const std::string file = make_png(37, 19, c.color_type, c.bit_depth);
    ASSERT_FALSE(file.empty());
    auto image = decode_png_rgba(file, LIMIT);
    ASSERT_TRUE(image) << int(c.color_type) << "/" << int(c.bit_depth) << ": "
                       << image.error().message;
    EXPECT_EQ(image->width(), 37u);
    EXPECT_EQ(image->height(), 19u);
    EXPECT_EQ(image->byte_count(), 37u * 19u * 4u);
    auto checked = check_png_decodes(file, LIMIT);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->width, 37u);
    EXPECT_EQ(checked->height, 19u);
  }
}

TEST(Png, RgbaSamplesAreTheFileSamples) {
  const std::string file = make_png(16, 16, 6, 8);
  auto image = decode_png_rgba(file, LIMIT);
  ASSERT_TRUE(image);
  // make_png fills byte i of the samples with i * 7 + 3; RGBA8 input is stored unchanged.
  for (size_t i = 0; i < image->byte_count(); ++i) {
    ASSERT_EQ(image->pixels()[i], static_cast<uint8_t>(i * 7 + 3)) << i;
  }
}

TEST(Png, ReadsTheHeaderSize) {
  auto size = read_png_size(make_png(400, 300));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 400u);
  EXPECT_EQ(size->height, 300u);
  EXPECT_FALSE(read_png_size(""));
  EXPECT_FALSE(read_png_size("not a png at all, not even close"));
}

TEST(Png, RefusesAnImageAboveTheLimitBeforeDecoding) {
  const std::string file = make_png(64, 64);
  EXPECT_TRUE(decode_png_rgba(file, 64 * 64 * 4));
  EXPECT_FALSE(decode_png_rgba(file, 64 * 64 * 4 - 1));
  EXPECT_FALSE(check_png_decodes(file, 64 * 64 * 4 - 1));
  // The header alone says too much: refused although the data would not even decode.
  auto error = decode_png_rgba(with_header_size(file, 20'000, 20'000), LIMIT);
  ASSERT_FALSE(error);
  EXPECT_NE(error.error().message.find("exceed"), std::string::npos);
}

TEST(Png, ChecksumsAndTruncationAreFailures) {
  const std::string file = make_png(32, 32);
  std::string bad_idat_crc = file;
  bad_idat_crc[file.size() - 12 - 1] ^= 1;  // last byte of the IDAT checksum (IEND is 12 bytes)
  EXPECT_FALSE(check_png_decodes(bad_idat_crc, LIMIT));
  std::string bad_header_crc = file;
  bad_header_crc[29] ^= 1;
  EXPECT_FALSE(read_png_size(bad_header_crc));
  EXPECT_FALSE(check_png_decodes(bad_header_crc, LIMIT));
  // Cut in the header, in the image data, before the end chunk and inside it. (libspng takes a
  // file whose very last bytes, the end chunk's fixed checksum, are missing as complete.)
  for (size_t keep : {size_t{8}, size_t{20}, size_t{33}, size_t{50}, file.size() - 13,
                      file.size() - 12, file.size() - 8}) {
    EXPECT_FALSE(check_png_decodes(file.substr(0, keep), LIMIT)) << keep;
    EXPECT_FALSE(decode_png_rgba(file.substr(0, keep), LIMIT)) << keep;
  }
}

// A file of a few hundred bytes whose header claims 10,000 x 10,000 pixels: refused without
// taking memory for the image.
TEST(Png, HeaderBombIsRefusedWithinBoundedMemory) {
  const std::string bomb = with_header_size(make_png(16, 16), 10'000, 10'000);
  ASSERT_LT(bomb.size(), 4096u);
  const long before = peak_rss_kib();
  EXPECT_FALSE(check_png_decodes(bomb, LIMIT));
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

// A real 10,000 x 10,000 image that compresses to a few kilobytes decodes row by row: the check
// never holds the 400 MB of pixels.
TEST(Png, LargestLabelIsCheckedRowByRow) {
  const std::string file = make_png(10'000, 10'000, 0, 1, /*zero=*/true);
  ASSERT_LT(file.size(), 64u * 1024);
  const long before = peak_rss_kib();
  auto checked = check_png_decodes(file, LIMIT);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->width, 10'000u);
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

TEST(Png, EveryImageOfThePngSuiteDecodesAndEveryBrokenOneIsRefused) {
  const auto dir = png_suite_dir();
  if (!suite_is_present(dir)) return;
  size_t valid = 0, broken = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".png") continue;
    const std::string name = entry.path().filename().string();
    const std::string file = read_file(entry.path().string());
    if (name[0] == 'x') {
      ++broken;
      EXPECT_FALSE(check_png_decodes(file, LIMIT)) << name;
      EXPECT_FALSE(decode_png_rgba(file, LIMIT)) << name;
      continue;
    }
    ++valid;
    auto size = read_png_size(file);
    ASSERT_TRUE(size) << name;
    auto checked = check_png_decodes(file, LIMIT);
    ASSERT_TRUE(checked) << name << ": " << checked.error().message;
    EXPECT_EQ(checked->width, size->width) << name;
    EXPECT_EQ(checked->height, size->height) << name;
    auto image = decode_png_rgba(file, LIMIT);
    ASSERT_TRUE(image) << name << ": " << image.error().message;
    EXPECT_EQ(image->width(), size->width) << name;
  }
  EXPECT_GT(valid, 140u);
  EXPECT_EQ(broken, 14u);
}

// Interlaced and plain files of the same picture give the same pixels.
TEST(Png, InterlacedFilesGiveTheSamePixels) {
  const auto dir = png_suite_dir();
  if (!suite_is_present(dir)) return;
  for (const char* pair : {"0g01", "0g16", "2c08", "2c16", "3p08", "4a16", "6a08", "6a16"}) {
    auto plain =
        decode_png_rgba(read_file((dir / ("basn" + std::string(pair) + ".png")).string()), LIMIT);
    auto interlaced =
        decode_png_rgba(read_file((dir / ("basi" + std::string(pair) + ".png")).string()), LIMIT);
    ASSERT_TRUE(plain) << pair;
    ASSERT_TRUE(interlaced) << pair;
    ASSERT_EQ(plain->byte_count(), interlaced->byte_count());
    EXPECT_EQ(0, std::memcmp(plain->pixels(), interlaced->pixels(), plain->byte_count())) << pair;
  }
}

}  // namespace
}  // namespace pelvorn::png
