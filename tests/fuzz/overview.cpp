// accounts/<user>/overview.json: the server overview of the last synchronisation.
#include "account/store.hpp"
#include "fuzz_support.hpp"

using namespace forge;
using account::Overview;

namespace {

// Saves the overview's games with save_overview into a fresh accounts/user directory and returns
// the file's text, so check_record_file can compare what was read with what gets written; it also
// checks that the save succeeds and that the store keeps the same games in overview_games.
std::string written_file(const Overview& overview) {
  account::AccountStore store;
  store.accounts_dir = fuzz::fresh_dir("written") / "accounts";
  store.account_dir = store.accounts_dir / "user";
  auto saved = account::save_overview(store, overview.games);
  fuzz::check(saved.has_value(), "an overview that was read can be saved", saved ? "" : saved.error());
  fuzz::check(store.overview_games == overview.games, "the saved games are kept in memory");
  return fuzz::read_back(store.account_dir / "overview.json");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fuzz::RecordFile<Overview> file{fuzz::strict_reader<Overview>, written_file};
  // The overview is empty when the strict reader refuses the text.
  const auto overview = fuzz::check_record_file(file, text);

  const auto path = fuzz::fresh_dir("data") / "overview.json";
  fuzz::write_file(path, text);
  // The start-up reader must agree with the strict reader, and a refused text gives an empty list
  // rather than an error.
  fuzz::check(account::read_overview(path) == (overview ? overview->games : std::vector<account::ServerGame>{}),
              "read_overview gives the games the strict reader gives, or none", text);
  return 0;
}
