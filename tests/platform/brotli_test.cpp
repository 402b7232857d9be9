/*
 * Round-trips data through the library's Brotli encoder and platform brotli_decompress, covering
 * large and empty input and three kinds of broken stream that must fail with a "Brotli: " message.
 */
#include "platform/brotli.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> compress(const std::string& data) {
  // BrotliEncoderMaxCompressedSize bounds the output; size goes in as the buffer's capacity and
  // comes back as the bytes written, so the resize trims the slack.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(Brotli, RoundTripsLargeAndEmptyInput) {
  std::string big;
  // Letters follow i*7919 mod 26, so i=1 gives 'p' (7919 mod 26 = 15).
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  for (const std::string& data : {big, std::string()}) {
    auto out = forge::platform::brotli_decompress(compress(data));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, data);
  }
}

TEST(Brotli, BrokenStreamsFail) {
  auto packed = compress(std::string(5000, 'x') + "Ende");
  auto truncated = packed;
  truncated.resize(packed.size() / 2);
  auto trailing = packed;
  // A complete stream followed by one extra byte must be rejected, not silently accepted.
  trailing.push_back(0);
  std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff};
  for (const std::vector<unsigned char>* input : {&truncated, &trailing, &garbage}) {
    auto out = forge::platform::brotli_decompress(*input);
    ASSERT_FALSE(out);
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(out.error().rfind("Brotli: ", 0), 0u) << out.error();
  }
}

}  // namespace
