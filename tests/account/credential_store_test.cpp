/*
 * Checks the credential store's keyring failure texts, and what happens when the session bus is
 * pointed at a socket nothing listens on. In that case load, save and remove each fail with the
 * "öffnen" prefix. The saved token never appears in the error, and nothing is written to disk.
 */
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace forge::platform {
namespace {

TEST(CredentialStoreTexts, FailureTextNamesTheKeyring) {
  EXPECT_EQ(credential_failure_text("lesen", "x"), "Die Anmeldung ließ sich im Schlüsselbund nicht lesen: x");
  EXPECT_EQ(kCredentialNotSavedText, "Die Anmeldung konnte im Schlüsselbund nicht gespeichert werden.");
}

// Without a reachable Secret Service every operation fails with the "öffnen" text; nothing falls
// back to a plain file.
TEST(CredentialStoreWithoutService, EveryOperationFailsToOpen) {
  forge::test::TempDir dir;
  // The bus address names a socket path inside an empty temporary folder, so any connection
  // attempt fails; setenv replaces the variable for the rest of the process.
  const std::string bus = "unix:path=" + (dir / "no-bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  auto store = make_credential_store("de.tolvaraforge.app");
  const std::string prefix = "Die Anmeldung ließ sich im Schlüsselbund nicht öffnen: ";

  auto loaded = store->load();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with(prefix)) << loaded.error();
  auto saved = store->save("secret-token");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with(prefix)) << saved.error();
  // The token handed to save must not leak into the error text.
  EXPECT_EQ(saved.error().find("secret-token"), std::string::npos);
  auto removed = store->remove();
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with(prefix)) << removed.error();
  // The folder is still empty afterwards, so no operation created a file next to the dead bus
  // path.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace forge::platform
