/*
 * Builds each page's Content-Security-Policy. The configured policy is split into directives,
 * script-src gains 'self' and the embedded script hashes, and the directives are joined back with
 * "; ".
 */
#include "ui/config/csp.hpp"

#include <algorithm>

#include "ui/config/assets.hpp"

namespace forge::ui {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<Directive> split(std::string_view policy) {
  std::vector<Directive> out;
  size_t start = 0;
  // The loop runs while start <= size, so the text after the last ';' is still read. Empty
  // segments are skipped, so "a b; ;c" gives a with source b, then c with none.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto parts = words(policy.substr(start, end - start));
    if (!parts.empty()) out.push_back({parts.front(), {parts.begin() + 1, parts.end()}});
    start = end + 1;
  }
  return out;
}

std::string join(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace

std::string_view configured_csp() {
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
         "connect-src 'self'";
}

std::string with_script_sources(std::string_view policy, std::span<const std::string_view> script_sources) {
  auto directives = split(policy);
  // Even with no sources the policy is re-joined, which normalizes its spacing.
  if (script_sources.empty()) return join(directives);
  auto it = std::find_if(directives.begin(), directives.end(), [](const Directive& d) { return d.name == "script-src"; });
  // Sources go into the first script-src. When there is none, one is appended at the end, as
  // happens with the configured policy, giving "...; connect-src 'self'; script-src 'self'
  // <hashes>".
  if (it == directives.end()) {
    directives.push_back({"script-src", {}});
    it = std::prev(directives.end());
  }
  auto add = [&](std::string_view source) {
    // A source already listed is not added twice, and 'self' is placed before the hashes when it
    // is new.
    if (std::find(it->sources.begin(), it->sources.end(), source) == it->sources.end())
      it->sources.emplace_back(source);
  };
  add("'self'");
  for (auto source : script_sources) add(source);
  return join(directives);
}

std::vector<std::string_view> page_script_hashes(std::string_view) {
  std::vector<std::string_view> out;
  for (auto hash : global_script_hashes())
    if (!hash.empty()) out.push_back(hash);
  return out;  // no page has hashes of its own
}

std::string page_csp(std::string_view page_path) {
  const auto hashes = page_script_hashes(page_path);
  return with_script_sources(configured_csp(), hashes);
}

}  // namespace forge::ui
