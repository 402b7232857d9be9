// The app-local origin "forge://app/": every request of a page is answered from the embedded
// assets through AppConfig::serve, with the security policy on pages and the CORS header.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/application.hpp"

namespace forge::platform {

// Registers the scheme on `context` (before any webview of it exists), as secure and CORS-enabled.
void register_app_scheme(WebKitWebContext* context, decltype(AppConfig::serve) serve);

}  // namespace forge::platform
