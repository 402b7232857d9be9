/*
 * Reply hands at most one answer to its sink and then clears it, so later answers are ignored; a
 * sink still held when the reply is overwritten or destroyed gets the unanswered rejection.
 */
#include "platform/host.hpp"

namespace forge::platform {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_(false, "Der Befehl wurde nicht beantwortet.");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) sink_(false, "Der Befehl wurde nicht beantwortet.");
}

void Reply::resolve(std::string json_text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(json_text));
}

void Reply::reject(std::string message) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, std::move(message));
}

}  // namespace forge::platform
