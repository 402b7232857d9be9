#include "ui/config/main_window.hpp"

#include "forge/build_settings.hpp"

namespace forge::ui {

platform::WindowConfig main_window() {
  platform::WindowConfig window;
  window.label = "main";
  window.page = "index.html";
  window.title = build::product_name;
  window.width = 1280;
  window.height = 780;
  window.min_size = std::pair{980.0, 620.0};
  window.resizable = true;
  window.maximizable = true;
  window.decorations = false;  // the page draws its own title bar
  window.visible = false;      // the page shows the window once it has started
  window.centered = true;
  window.background = platform::Rgba{9, 9, 11, 255};  // #09090b
  return window;
}

}  // namespace forge::ui
