// The error of the start-up: one German message that ends the program and is never shown in a
// window.
#pragma once

#include <string>

namespace forge {

struct AppError {
  std::string message;

  // The message itself, unchanged.
  const std::string& display() const { return message; }
  // AppError("...") with the message as a quoted, escaped literal.
  std::string debug() const;
};

}  // namespace forge
