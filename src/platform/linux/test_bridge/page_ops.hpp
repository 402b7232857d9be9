// What the test bridge does in a window's page besides command calls: run a script, save a
// snapshot, press a key. UI thread; each answers its reply once it is done.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host.hpp"

namespace forge::platform {

// The function body that runs `body` as an async function whose parameters are the names of
// `args` (in their order), given the JSON text of their values as "__forgeArgs"; it returns the
// result as JSON text ("null" for undefined). Names must be plain identifiers.
std::expected<std::string, std::string> page_script_wrapper(const std::string& body, const nlohmann::json& args);

// Answers with the script's JSON result, or with the text of what it threw or rejected with.
void run_page_script(WebKitWebView* view, const std::string& body, const nlohmann::json& args, Reply reply);
// Writes the visible page as a PNG file at `path` (absolute; the folder must exist) and answers
// {"width": w, "height": h} once the file is complete.
void save_snapshot(WebKitWebView* view, const std::filesystem::path& path, Reply reply);
// Presses and releases `key` (a GDK key name such as "F5", "r", "Return") with `modifiers`
// ("control", "shift", "alt") in the view's window, as the display would deliver it; answers null
// once GTK has handled both.
void press_key(WebKitWebView* view, const std::string& key, const std::vector<std::string>& modifiers, Reply reply);

}  // namespace forge::platform
