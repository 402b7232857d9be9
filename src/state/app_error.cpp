/*
 * Formats AppError for debugging as its message, quoted and escaped.
 */
#include "state/app_error.hpp"

#include "common/text.hpp"

namespace forge {

std::string AppError::debug() const { return "AppError(" + text::debug_quoted(message) + ")"; }

}  // namespace forge
