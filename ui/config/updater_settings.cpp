/*
 * Fills the platform layer's updater settings from build constants, so every call returns the same
 * endpoint, key, signature requirement and install mode.
 */
#include "ui/config/updater_settings.hpp"

#include "forge/build_settings.hpp"

namespace forge::ui {

platform::UpdaterSettings updater_settings() {
  platform::UpdaterSettings settings;
  settings.endpoints = {build::update_endpoint};
  settings.pubkey = build::update_pubkey;
  settings.require_signed_version = true;
  settings.install_mode = "passive";
  return settings;
}

}  // namespace forge::ui
