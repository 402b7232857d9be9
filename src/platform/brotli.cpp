/*
 * Decodes one Brotli stream with the streaming decoder. All of the input is handed over on the
 * first call, and output is drained through a 64 KiB buffer until the decoder reports success or a
 * failure.
 */
#include "platform/brotli.hpp"

#include <brotli/decode.h>

#include <memory>

namespace forge::platform {

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> packed) {
  // The unique_ptr with the destroy function frees the decoder on every return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(std::string("Brotli: kein Speicher für den Decoder"));

  std::string out;
  size_t available_in = packed.size();
  const uint8_t* next_in = packed.data();
  unsigned char buffer[64 * 1024];
  for (;;) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the call wrote is appended before the result is examined, because a success or a
    // full buffer still produced bytes; for example, 10 KiB of space left means 54 KiB are
    // appended.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with input still unread means bytes follow the end of the stream, which is
        // rejected rather than ignored.
        if (available_in != 0) return std::unexpected(std::string("Brotli: Daten hinter dem Ende des Datenstroms"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Because all input was already given, a request for more input means the stream was cut
        // short.
        return std::unexpected(std::string("Brotli: Datenstrom ist unvollständig"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(std::string("Brotli: ") +
                               BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

}  // namespace forge::platform
