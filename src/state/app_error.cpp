#include "state/app_error.hpp"

#include <fmt/core.h>

namespace forge {

std::string AppError::debug() const {
  std::string out = "AppError(\"";
  for (char ch : message) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(ch);
    }
  }
  out += "\")";
  return out;
}

}  // namespace forge
