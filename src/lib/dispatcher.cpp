// The command table of the pages: which name runs which body, on the UI thread or as a task of
// its own, and how its answer reaches the page.
#include "lib/dispatcher.hpp"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "account/commands.hpp"
#include "catalog/command.hpp"
#include "common/json.hpp"
#include "forge/build_settings.hpp"
#include "install/control_commands.hpp"
#include "install/game_folder.hpp"
#include "install/install_command.hpp"
#include "install/installs_file.hpp"
#include "lib/website.hpp"
#include "account/library.hpp"
#include "library/claim.hpp"
#include "library/claim_check.hpp"
#include "platform/command_args.hpp"
#include "platform/task.hpp"
#include "play/game_commands.hpp"
#include "play/launch.hpp"
#include "self_update/gate.hpp"
#include "self_update/startup.hpp"
#include "state/app_state.hpp"

namespace forge::lib {

namespace {

using Result = std::expected<std::string, std::string>;

enum class Command {
  AccountStatus,
  Login,
  Logout,
  SyncNow,
  OpenWebsite,
  GetCatalog,
  GetLibrary,
  ClaimGame,
  GetInstalls,
  InstallGame,
  PauseInstall,
  CancelInstall,
  UninstallGame,
  LaunchGame,
  StopGame,
  RunningGame,
  WaitForStartup,
};

struct CommandEntry {
  std::string_view name;
  Command command;
  bool task;  // a task of its own (see also catalog_answer_from_memory); otherwise inline on the UI thread
};

constexpr std::array<CommandEntry, 17> kCommands{{
    {"account_status", Command::AccountStatus, false},
    {"login", Command::Login, true},
    {"logout", Command::Logout, true},
    {"sync_now", Command::SyncNow, true},
    {"open_website", Command::OpenWebsite, false},
    {"get_catalog", Command::GetCatalog, true},
    {"get_library", Command::GetLibrary, false},
    {"claim_game", Command::ClaimGame, false},
    {"get_installs", Command::GetInstalls, false},
    {"install_game", Command::InstallGame, true},
    {"pause_install", Command::PauseInstall, false},
    {"cancel_install", Command::CancelInstall, false},
    {"uninstall_game", Command::UninstallGame, true},
    {"launch_game", Command::LaunchGame, false},
    {"stop_game", Command::StopGame, false},
    {"running_game", Command::RunningGame, false},
    {"wait_for_startup", Command::WaitForStartup, true},
}};

std::optional<CommandEntry> find_command(std::string_view name) {
  for (const CommandEntry& e : kCommands)
    if (e.name == name) return e;
  return std::nullopt;
}

// A state built by the setup hook always has its account side; anything else is refused rather
// than dereferenced.
constexpr std::string_view kNoAccountSideText = "Interner Fehler: die Kontoverwaltung fehlt.";

Result null_or(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return std::string("null");
}

// Runs one body with its arguments read in parameter order: host state first, then the named
// JSON arguments. A missing argument ends the call with the host's rejection before the body runs.
Result run_body(Command command, const platform::AppHandle& app, const platform::Invoke& call) {
  const platform::CommandArgs args(call.command, call.args);
  auto app_state = [&] { return args.state<AppState>(app, "state", "AppState"); };

  switch (command) {
    case Command::AccountStatus: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      if (!(*state)->account) return std::unexpected(std::string(kNoAccountSideText));
      return account::account_status(*(*state)->account);
    }
    case Command::Login: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto email = args.text("email");
      if (!email) return std::unexpected(email.error());
      auto password = args.text("password");
      if (!password) return std::unexpected(password.error());
      if (!(*state)->account) return std::unexpected(std::string(kNoAccountSideText));
      return account::login(*(*state)->account, *email, *password);
    }
    case Command::Logout: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto force = args.boolean("force");
      if (!force) return std::unexpected(force.error());
      if (!(*state)->account) return std::unexpected(std::string(kNoAccountSideText));
      return account::logout(**state, *force);
    }
    case Command::SyncNow: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      if (!(*state)->account) return std::unexpected(std::string(kNoAccountSideText));
      return account::sync_now(*(*state)->account);
    }
    case Command::OpenWebsite: {
      auto page = args.text("page");
      if (!page) return std::unexpected(page.error());
      return null_or(open_website(app->host(), *page));
    }
    case Command::GetCatalog: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto refresh = args.boolean("refresh");
      if (!refresh) return std::unexpected(refresh.error());
      auto response = catalog::get_catalog(**state, *refresh);
      if (!response) return std::unexpected(std::move(response.error()));
      return json::to_compact(*response);
    }
    case Command::GetLibrary: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      if (!(*state)->account) return std::unexpected(std::string(kNoAccountSideText));
      return account::get_library(*(*state)->account);
    }
    case Command::ClaimGame: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto game_id = args.text("gameId");
      if (!game_id) return std::unexpected(game_id.error());
      if (auto claimable = library::check_claimable(**state, *game_id); !claimable)
        return std::unexpected(claimable.error());
      // Without an account side there is no open account either.
      if (!(*state)->account) return std::unexpected(std::string(library::kSignInFirstText));
      auto library = library::claim_game(*(*state)->account, *game_id);
      if (!library) return std::unexpected(std::move(library.error()));
      return account::serialize_library(*library);
    }
    case Command::GetInstalls: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      return install::get_installs(**state);
    }
    case Command::InstallGame: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto game_id = args.text("gameId");
      if (!game_id) return std::unexpected(game_id.error());
      const install::InstallEnv env{&app->host(), (*state)->http_client.get(), forge::build::engine_download_url};
      auto installed = install::install_game(env, **state, *game_id);
      if (!installed) return std::unexpected(std::move(installed.error()));
      std::string out;
      install::serialize_installation(*installed, out);
      return out;
    }
    case Command::PauseInstall: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto game_id = args.text("gameId");
      if (!game_id) return std::unexpected(game_id.error());
      install::pause_install(**state, *game_id);
      return std::string("null");
    }
    case Command::CancelInstall: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto game_id = args.text("gameId");
      if (!game_id) return std::unexpected(game_id.error());
      return null_or(install::cancel_install(**state, *game_id));
    }
    case Command::UninstallGame: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto game_id = args.text("gameId");
      if (!game_id) return std::unexpected(game_id.error());
      return null_or(install::uninstall_game(**state, *game_id));
    }
    case Command::LaunchGame: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      auto game_id = args.text("gameId");
      if (!game_id) return std::unexpected(game_id.error());
      return play::launch_game(app, **state, *game_id);
    }
    case Command::StopGame: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      return null_or(play::stop_game(**state));
    }
    case Command::RunningGame: {
      auto state = app_state();
      if (!state) return std::unexpected(state.error());
      return play::running_game(**state);
    }
    case Command::WaitForStartup: {
      auto gate = args.state<self_update::StartupGate>(app, "gate", "StartupGate");
      if (!gate) return std::unexpected(gate.error());
      self_update::wait_for_startup(std::move(*gate));
      return std::string("null");
    }
  }
  return std::unexpected(std::string("Interner Fehler: unbekannter Befehl"));
}

// A body's fault never leaves the dispatcher: the call is rejected with it instead.
Result run_guarded(Command command, const platform::AppHandle& app, const platform::Invoke& call) {
  try {
    return run_body(command, app, call);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Interner Fehler: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("Interner Fehler: unbekannter Fehler"));
  }
}

// `get_catalog` without refresh while the in-memory catalog holds games needs neither network nor
// disk, so it is answered here on the UI thread, like the short commands: its answer then reaches
// the page before the answers of the calls the page made after it, and the main page's first
// frame shows the games. Any other call of it (a refresh, an empty catalog, arguments the body
// would refuse) runs as its task.
std::optional<std::string> catalog_answer_from_memory(const platform::AppHandle& app, const platform::Invoke& call) {
  try {
    const platform::CommandArgs args(call.command, call.args);
    auto state = args.state<AppState>(app, "state", "AppState");
    auto refresh = args.boolean("refresh");
    if (!state || !refresh || *refresh) return std::nullopt;
    auto response = catalog::catalog_from_memory(**state);
    if (!response) return std::nullopt;
    return json::to_compact(*response);
  } catch (...) {
    return std::nullopt;  // the task tries again and reports what fails
  }
}

void answer(platform::Reply& reply, Result result) {
  if (result)
    reply.resolve(std::move(*result));
  else
    reply.reject(std::move(result.error()));
}

}  // namespace

bool handle_invoke(const platform::AppHandle& app, platform::Invoke&& call) {
  const auto entry = find_command(call.command);
  if (!entry) return false;
  if (entry->command == Command::GetCatalog) {
    if (auto from_memory = catalog_answer_from_memory(app, call)) {
      call.reply.resolve(std::move(*from_memory));
      return true;
    }
  }
  if (entry->task) {
    // The whole request moves into the task, which answers it when the body has finished.
    auto request = std::make_shared<platform::Invoke>(std::move(call));
    platform::spawn_task(entry->name, [app, request, command = entry->command] {
      answer(request->reply, run_guarded(command, app, *request));
    });
    return true;
  }
  answer(call.reply, run_guarded(entry->command, app, call));
  return true;
}

}  // namespace forge::lib
