// The signed self-updater's settings of this build.
#pragma once

#include <string>
#include <vector>

namespace forge::ui {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // exactly one https address ending in "/launcher/latest.json"
  std::string pubkey;                  // Base64 of the signer's minisign public key file (152 characters)
  bool require_signed_version = true;  // a signature must name the version it was signed for
  std::string install_mode;            // "passive": the installer runs unattended, showing its progress
};

UpdaterSettings updater_settings();

}  // namespace forge::ui
