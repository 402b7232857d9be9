/*
 * Gives the main window's label only when an app handle exists and its host reports a window with
 * that label.
 */
#include "play/main_window.hpp"

namespace forge::play {

std::optional<std::string> find_main_window(const platform::AppHandle& app) {
  if (!app || !app->host().has_window(kMainWindowLabel)) return std::nullopt;
  return std::string(kMainWindowLabel);
}

}  // namespace forge::play
