// Runs inside a throwaway session bus with an unlocked keyring (tests/run-with-keyring.sh).
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <thread>

namespace forge::platform {
namespace {

// Every test gets a store bound to the app's service name on the shared keyring. Clearing it first
// keeps entries left by earlier tests or runs out of the results.
class KeyringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from an empty entry.
    ASSERT_TRUE(store->remove()) << "keyring not reachable";
  }
  std::shared_ptr<CredentialStore> store = make_credential_store("de.tolvaraforge.app");
};

TEST_F(KeyringStore, SaveLoadRemove) {
  // load reports two things: the outer expected says the keyring answered, the inner optional says
  // whether an entry exists. Here the call succeeds with no entry.
  auto nothing = store->load();
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_FALSE(*nothing);

  // The non-ASCII token checks that the text comes back byte for byte.
  ASSERT_TRUE(store->save("refresh-ä-1"));
  auto loaded = store->load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "refresh-ä-1");

  // A fresh store object for the same name finds the same entry.
  EXPECT_EQ(make_credential_store("de.tolvaraforge.app")->load().value(), "refresh-ä-1");

  ASSERT_TRUE(store->remove());
  EXPECT_FALSE(store->load().value());
}

TEST_F(KeyringStore, SaveReplacesAndKeepsOneItem) {
  ASSERT_TRUE(store->save("first"));
  ASSERT_TRUE(store->save("second"));
  EXPECT_EQ(store->load().value(), "second");

  // Exactly one item carries the entry's attributes, under the product's label.
  static const SecretSchema any_schema = {
      "org.example.any", SECRET_SCHEMA_DONT_MATCH_NAME, {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  // This schema matches on the service attribute alone and ignores the schema name, so it finds
  // every item stored for this service. SECRET_SEARCH_ALL returns all matches, so a duplicate left
  // by the second save would give a length of two.
  GList* items = secret_password_search_sync(&any_schema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                             "de.tolvaraforge.app", nullptr);
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(g_list_length(items), 1u);
  auto* item = static_cast<SecretRetrievable*>(items->data);
  gchar* label = secret_retrievable_get_label(item);
  EXPECT_STREQ(label, "Tolvara Forge");
  GHashTable* attributes = secret_retrievable_get_attributes(item);
  // The username attribute is a fixed value, not the token.
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "username")), "refresh-token");
  // The caller owns the attribute table, label and list, and releases each here.
  g_hash_table_unref(attributes);
  g_free(label);
  g_list_free_full(items, g_object_unref);
}

TEST_F(KeyringStore, RemoveOfNothingSucceeds) {
  EXPECT_TRUE(store->remove());
  EXPECT_TRUE(store->remove());
}

TEST_F(KeyringStore, ServiceNamesAreSeparateEntries) {
  // The second service name is cleared up front, since SetUp only clears the main one, and removed
  // again at the end.
  auto other = make_credential_store("de.tolvaraforge.other");
  ASSERT_TRUE(other->remove());
  ASSERT_TRUE(store->save("mine"));
  EXPECT_FALSE(other->load().value());
  ASSERT_TRUE(other->save("theirs"));
  ASSERT_TRUE(store->remove());
  EXPECT_EQ(other->load().value(), "theirs");
  ASSERT_TRUE(other->remove());
}

TEST_F(KeyringStore, WorksFromWorkerThreads) {
  std::expected<void, std::string> saved;
  // Each call runs on a new thread that is joined at once, so save and load execute off the thread
  // that created the store.
  std::thread([&] { saved = store->save("from-a-worker"); }).join();
  ASSERT_TRUE(saved) << saved.error();
  std::expected<std::optional<std::string>, std::string> loaded;
  std::thread([&] { loaded = store->load(); }).join();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, "from-a-worker");
}

}  // namespace
}  // namespace forge::platform
