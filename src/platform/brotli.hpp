// Brotli decompression of the embedded page assets.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace forge::platform {

// Decompresses one complete Brotli stream. Truncated, corrupt or trailing data is an error.
std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> packed);

}  // namespace forge::platform
