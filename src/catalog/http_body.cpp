/*
 * Runs one streamed GET and gathers every body piece into a single string.
 */
#include "catalog/http_body.hpp"

#include <optional>

namespace forge::catalog {

std::expected<std::string, http::Error> get_body(const http::Client& client, const http::Request& request) {
  std::optional<http::Error> refused;
  std::string body;
  auto head = client.stream(
      request,
      [&](const http::Head& h) {
        // Only 400 to 599 refuse; any other status lets the body be gathered.
        if (h.status >= 400 && h.status <= 599) {
          refused = http::status_error(h);
          return false;
        }
        return true;
      },
      [&](std::span<const char> piece) {
        body.append(piece.data(), piece.size());
        return true;
      });
  // The refusal is checked before `head`, so a transfer stopped by the head callback reports the
  // status error rather than the client's result.
  if (refused) return std::unexpected(std::move(*refused));
  if (!head) return std::unexpected(std::move(head.error()));
  return body;
}

}  // namespace forge::catalog
