// The application start: the single-instance guard, the setup hook and the command dispatcher
// are registered, the configuration is built on a thread with a large stack, and the event loop
// takes over the main thread for good.
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "lib/dispatcher.hpp"
#include "lib/setup.hpp"
#include "platform/application.hpp"
#include "platform/task.hpp"
#include "self_update/startup.hpp"
#include "ui/config/context.hpp"

namespace forge::lib {

namespace {

constexpr size_t kConfigStackBytes = size_t{8} * 1024 * 1024;
// The exit code of a fault while the configuration is built.
constexpr int kConfigFaultExitCode = 101;

struct ConfigJob {
  std::optional<platform::AppConfig> config;
  std::string fault;
};

void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->config = ui::build_context();
  } catch (const std::exception& e) {
    job->fault = e.what();
  } catch (...) {
    job->fault = "unknown fault";
  }
  return nullptr;
}

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
platform::AppConfig build_config_on_large_stack() {
  ConfigJob job;
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    platform::fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  int rc = pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) platform::fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  if (int joined = pthread_join(thread, nullptr); joined != 0)
    platform::fatal(fmt::format("configuration thread could not be joined: {}", std::strerror(joined)));

  if (!job.config) {
    const std::string line = fmt::format("fault while building the configuration: {}\n", job.fault);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(kConfigFaultExitCode);
  }
  return std::move(*job.config);
}

}  // namespace

void run() {
  platform::Builder builder;
  builder.single_instance(&self_update::focus_existing_instance)
      .setup([](const platform::AppHandle& app) -> std::expected<void, std::string> {
        if (auto done = setup_app(app); !done) return std::unexpected(done.error().message);
        return {};
      })
      .invoke_handler(&handle_invoke);
  builder.run(build_config_on_large_stack());
}

}  // namespace forge::lib
