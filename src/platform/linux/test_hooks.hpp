// What a test executable switches on in the host before it calls the normal start. The launcher a
// person runs never installs any of it: its pages have no test script, their console stays quiet
// and nothing but the single-instance guard listens in the runtime folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace forge::platform {

class GtkHost;

// Name of the script message handler the test page script posts its reports to.
inline constexpr const char* test_report_handler_name = "forgeTest";

struct TestHooks {
  // Page console messages (policy violations included) are written to standard output.
  bool console_to_stdout = false;
  // Injected into every page of the app origin before the page's own scripts; user scripts are
  // not subject to the page's content security policy.
  std::string page_script;
  // Receives, on the UI thread, what a page posts to window.webkit.messageHandlers.forgeTest (as
  // JSON text) with the label of its window. Without it the handler does not exist.
  std::function<void(const std::string& window, const std::string& json)> on_page_report;
  // Runs on the UI thread once the host is set up and before the first window is created, with the
  // runtime folder of the sockets. A failure ends the start.
  std::function<std::expected<void, std::string>(GtkHost& host, const std::filesystem::path& runtime)> on_host_ready;
};

// Call once, before Builder::run.
void install_test_hooks(TestHooks hooks);
// The installed hooks; all empty unless a test executable installed them.
const TestHooks& test_hooks();

}  // namespace forge::platform
