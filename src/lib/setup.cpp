#include "lib/setup.hpp"

#include <fmt/core.h>

#include "account/service.hpp"
#include "account/store.hpp"
#include "catalog/cache_file.hpp"
#include "common/errors.hpp"
#include "common/files.hpp"
#include "common/http.hpp"
#include "forge/build_settings.hpp"
#include "install/control_commands.hpp"
#include "install/installs_file.hpp"
#include "platform/credential_store.hpp"
#include "platform/task.hpp"
#include "self_update/gate.hpp"
#include "self_update/mod.hpp"

namespace forge::lib {

std::expected<std::shared_ptr<AppState>, AppError> build_app_state(const platform::AppHandle& app) {
  auto data_dir = app->host().app_local_data_dir();
  if (!data_dir) return std::unexpected(AppError{fmt::format("Launcher-Fehler: {}", data_dir.error())});
  if (auto created = files::create_dirs(*data_dir); !created) return std::unexpected(AppError{created.error()});

  auto general = http::Client::create(http::general_client_config());
  if (!general) return std::unexpected(AppError{app_error_from_http(general.error())});
  auto account_client = http::Client::create(http::account_client_config());
  if (!account_client) return std::unexpected(AppError{app_error_from_http(account_client.error())});

  auto credentials = platform::make_credential_store(build::app_identifier);

  // The start-up reads never fail the start and never write: a file that does not fit reads as
  // empty and stays as it is until its owner next saves it.
  auto state = std::make_shared<AppState>();
  state->data_dir = *data_dir;
  state->http_client = std::move(*general);
  state->catalog.value = catalog::read_catalog_cache(state->data_dir);
  state->account = std::make_shared<account::AccountService>(std::move(*account_client), build::account_url,
                                                             build::service_key, std::move(credentials),
                                                             state->data_dir, account::load_account_store(state->data_dir));
  state->installs.value = install::read_installs(state->data_dir);
  return state;
}

std::expected<void, AppError> setup_app(const platform::AppHandle& app) {
  return setup_app(app, &self_update::run_self_update);
}

std::expected<void, AppError> setup_app(const platform::AppHandle& app, StartupTask startup_task) {
  auto state = build_app_state(app);
  if (!state) return std::unexpected(std::move(state.error()));
  // Staging folders that cancels moved aside in an earlier run and had not deleted yet.
  platform::spawn_task("cancel-sweep", [data_dir = (*state)->data_dir] {
    (void)platform::run_blocking([&] { install::remove_cancelled_folders(data_dir); });
  });
  app->manage(std::move(*state));

  // The gate starts at Checking; the self-update task is its only writer from here on.
  auto gate = std::make_shared<self_update::StartupGate>();
  app->manage(gate);
  platform::spawn_task("self-update", [task = std::move(startup_task), app_copy = app, gate] { task(app_copy, gate); });
  return {};
}

}  // namespace forge::lib
