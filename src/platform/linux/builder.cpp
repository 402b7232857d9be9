// Builder::run on GTK: single-instance check first, then GTK, the host and the event loop. When
// the loop is ready the configured windows are created and the setup hook runs; calls of the
// pages are held until it has returned.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "platform/application.hpp"
#include "platform/call_router.hpp"
#include "platform/linux/gtk_host.hpp"
#include "platform/linux/runtime_dir.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/linux/ui_thread.hpp"
#include "platform/task.hpp"

namespace forge::platform {

namespace {

[[noreturn]] void start_failed(const std::string& what) {
  fatal("Tolvara Forge konnte nicht gestartet werden: " + what);
}

[[noreturn]] void exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace

Builder& Builder::single_instance(SecondLaunchHandler on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

void Builder::run(AppConfig config_in) {
  // Everything built here lives until the process ends; nothing is torn down at exit.
  const auto* config = new AppConfig(std::move(config_in));

  // 1. A second launch hands over and ends before anything else happens.
  std::optional<std::filesystem::path> runtime;
  auto need_runtime = [&] {
    if (runtime) return;
    auto dir = runtime_dir(config->identifier);
    if (!dir) start_failed(dir.error());
    runtime = *dir;
  };
  std::optional<InstanceGuard> guard;
  if (on_second_launch_) {
    need_runtime();
    auto acquired = InstanceGuard::acquire(*runtime, this_launch());
    if (!acquired) start_failed(acquired.error());
    if (const auto* other = std::get_if<OtherInstance>(&*acquired)) {
      // The second start ends with 0 whatever the running one does with the hand-over.
      if (*other == OtherInstance::DidNotAnswer) std::fprintf(stderr, "%s\n", kNoAnswerText);
      exit_now(0);
    }
    guard.emplace(std::get<InstanceGuard>(std::move(*acquired)));
  }

  // 2. The toolkit and the host, on this thread, which becomes the UI thread.
  ui::adopt_current_thread();
  g_set_prgname(config->identifier.c_str());
  g_set_application_name(config->product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) start_failed("Keine grafische Oberfläche gefunden (DISPLAY ist nicht nutzbar).");
  // Both parts of the windows' class (and the application id on Wayland) are the identifier,
  // which names the desktop entry: menus and docks match the windows to it. Set after the
  // toolkit's start, which would make the class a capitalised copy of the name.
  gdk_set_program_class(config->identifier.c_str());
  auto* host = new GtkHost(*config);
  if (auto ok = host->init(); !ok) start_failed(ok.error());
  auto app = std::make_shared<App>(*host);
  auto* router = new CallRouter(app, invoke_, config->allow_builtin, *host);
  host->attach_router(router);
  host->on_all_windows_closed([] { gtk_main_quit(); });

  if (guard) {
    guard->serve([app, handler = on_second_launch_](SecondLaunch launch) {
      ui::post([app, handler, launch = std::move(launch)]() mutable {
        handler(app, std::move(launch.args), std::move(launch.cwd));
      });
    });
  }

  // 3. When the loop is ready: the configured windows, then the setup hook, then the calls.
  ui::post([config, host, app, router, setup = setup_] {
    for (const auto& window : config->windows) {
      if (auto ok = host->create_window(window); !ok) start_failed(ok.error());
    }
    if (setup) {
      std::expected<void, std::string> ok;
      try {
        ok = setup(app);
      } catch (const std::exception& e) {
        ok = std::unexpected(std::string("Interner Fehler: ") + e.what());
      } catch (...) {
        ok = std::unexpected(std::string("Interner Fehler"));
      }
      if (!ok) start_failed(ok.error());
    }
    router->open();
  });

  // What a test executable adds (the test bridge) starts now: still before the loop creates the
  // first window, but after that step is queued, so no call through the bridge can overtake it.
  if (const auto& hooks = test_hooks(); hooks.on_host_ready) {
    need_runtime();
    if (auto ok = hooks.on_host_ready(*host, *runtime); !ok) start_failed(ok.error());
  }

  gtk_main();
  exit_now(0);
}

}  // namespace forge::platform
