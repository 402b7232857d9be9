// The self-updater's part of the application configuration.
#pragma once

#include "platform/updater.hpp"

namespace forge::ui {

// The one endpoint, the signer's public key, the signed-version requirement and the install
// mode, all fixed by the build.
platform::UpdaterSettings updater_settings();

}  // namespace forge::ui
