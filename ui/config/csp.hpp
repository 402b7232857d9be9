// The content security policy of the pages: the configured policy, and the policy an HTML page is
// served with (the configured one plus a script-src of 'self' and the page's script hashes).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forge::ui {

// "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:;
// connect-src 'self'". The pages' commands and events do not travel over the network, so no
// connect source beyond 'self' is needed.
std::string_view configured_csp();

// Adds `script_sources` to the directive script-src of `policy` (created at the end when missing),
// after 'self' (added unless present). Directives are written "name source source", joined by "; ".
std::string with_script_sources(std::string_view policy, std::span<const std::string_view> script_sources);

// The script hashes of an HTML page: the global list followed by the page's own (none here).
std::vector<std::string_view> page_script_hashes(std::string_view page_path);

// The policy sent with the HTML page at `page_path`.
std::string page_csp(std::string_view page_path);

}  // namespace forge::ui
