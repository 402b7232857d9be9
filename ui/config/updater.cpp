/*
 * Builds the updater's settings from constants fixed in the build settings, so nothing here
 * depends on runtime input.
 */
#include "ui/config/updater.hpp"

#include "forge/build_settings.hpp"

namespace forge::ui {

UpdaterSettings updater_settings() {
  UpdaterSettings settings;
  // The list holds exactly one endpoint.
  settings.endpoints = {build::update_endpoint};
  settings.pubkey = build::update_pubkey;
  settings.require_signed_version = true;
  settings.install_mode = "passive";
  return settings;
}

}  // namespace forge::ui
