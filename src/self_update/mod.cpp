#include "self_update/mod.hpp"

#include "self_update/flow.hpp"
#include "self_update/host_adapter.hpp"

namespace forge::self_update {

namespace {

// The build switch of the self-update: on in every build.
constexpr bool kSelfUpdateEnabled = true;

// Starts the account loop; the flow calls it once, right before it releases the pages.
void start_account_loop(const platform::AppHandle& app) {
  // The account loop is wired in here:
  //   start_account_service(app->state<AppState>()->account, app);
  (void)app;
}

}  // namespace

void run_self_update(platform::AppHandle app, std::shared_ptr<StartupGate> gate) {
  FlowSteps steps;
  steps.app = app;
  steps.gate = std::move(gate);
  steps.updater = make_host_updater(build_updater_config());
  steps.start_account_loop = [app] { start_account_loop(app); };
  steps.enabled = kSelfUpdateEnabled;
  run_update_flow(steps);
}

}  // namespace forge::self_update
