// The two rules every JSON file of an account follows (used by store.cpp and queue.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "common/json.hpp"

namespace forge::account::detail {

// Creates the folder with its parents, writes `pretty_json` to "<name>.tmp" beside the target and
// moves it over the target. Failure: "Dateifehler: {}".
std::expected<void, std::string> write_json_file(const std::filesystem::path& dir, std::string_view name,
                                                 std::string_view pretty_json);

// The whole file as one value of T (white space around it allowed); nothing when the file is
// missing or unreadable or breaks any reading rule.
template <class T>
std::optional<T> read_json_file(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) return std::nullopt;
  auto value = json::read_text<T>(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace forge::account::detail
