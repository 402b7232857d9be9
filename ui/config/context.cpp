/*
 * Assembles the application configuration from build settings, the main window, the icon, and the
 * page and permission callbacks.
 */
#include "ui/config/context.hpp"

#include "forge/build_settings.hpp"
#include "ui/config/asset_server.hpp"
#include "ui/config/main_window.hpp"
#include "ui/config/permissions.hpp"
#include "ui/config/window_icon.hpp"

namespace forge::ui {

platform::AppConfig build_context() {
  platform::AppConfig config;
  config.identifier = build::app_identifier;
  config.product_name = build::product_name;
  config.version = build::version;
  config.windows = {main_window()};
  const auto icon = window_icon_png();
  // The icon bytes are copied into a string that the configuration holds.
  config.icon_png = std::string(reinterpret_cast<const char*>(icon.data()), icon.size());
  // Both callbacks capture nothing and only forward their arguments.
  config.serve = [](std::string_view path) { return serve_asset(path); };
  config.allow_builtin = [](std::string_view key, std::string_view window, bool local) {
    return allow_builtin(key, window, local);
  };
  return config;
}

}  // namespace forge::ui
