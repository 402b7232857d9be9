// The default window icon: a PNG image embedded at build time.
#pragma once

#include <span>

namespace forge::ui {

std::span<const unsigned char> window_icon_png();

}  // namespace forge::ui
