// update-attempt.json: the record of the update last handed to the installer.
#include <fmt/core.h>

#include <limits>

#include "fuzz_support.hpp"
#include "self_update/attempt.hpp"

using namespace forge;
using self_update::InstallAttempt;

namespace {

std::optional<InstallAttempt> read_text(std::string_view text) {
  const auto path = fuzz::fresh_dir("read") / self_update::kAttemptFileName;
  fuzz::write_file(path, text);
  return self_update::read_install_attempt(path);
}

std::string written_file(const InstallAttempt& attempt) {
  // A folder that does not exist yet: the save creates it.
  const auto path = fuzz::fresh_dir("written") / "data" / self_update::kAttemptFileName;
  self_update::save_install_attempt(path, attempt);
  return fuzz::read_back(path);
}

// The one member `key` of the record's value (object or positional array), or none.
const json::Value* member(const json::Value& top, std::string_view key, size_t position) {
  if (top.is_array()) return position < top.as_array().size() ? &top.as_array()[position] : nullptr;
  const json::Value* found = nullptr;
  for (const auto& [k, v] : top.as_object()) {
    if (k != key) continue;
    if (found) return nullptr;
    found = &v;
  }
  return found;
}

bool is_integer(const json::Value* v) { return v && v->is_number() && v->as_number().kind != json::Number::Kind::Float; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fuzz::RecordFile<InstallAttempt> file{read_text, written_file, json::Writer::Style::Compact};
  const auto attempt = fuzz::check_record_file(file, text);
  if (!attempt) return 0;

  // The file holds nothing but the three keys in their order, without any blank.
  const std::string expected = fmt::format(R"({{"version":{},"attempts":{},"last":{}}})", json::quote(attempt->version),
                                           attempt->attempts, attempt->last);
  fuzz::check(self_update::serialize_install_attempt(*attempt) == expected, "the compact form of the record",
              self_update::serialize_install_attempt(*attempt));

  // What was read is what the text holds: one string, and two integers without sign or fraction
  // in the ranges of their fields.
  auto value = json::parse(text);
  fuzz::check(value && (value->is_object() || (value->is_array() && value->as_array().size() == 3)),
              "a record is one object or an array of three", text);
  const json::Value* version = member(*value, "version", 0);
  const json::Value* attempts = member(*value, "attempts", 1);
  const json::Value* last = member(*value, "last", 2);
  fuzz::check(version && version->is_string() && version->as_string() == attempt->version, "version is the text read",
              text);
  fuzz::check(is_integer(attempts) && attempts->as_number().kind == json::Number::Kind::Int &&
                  attempts->as_number().i >= 0 &&
                  attempts->as_number().i <= std::numeric_limits<uint32_t>::max() &&
                  static_cast<uint64_t>(attempts->as_number().i) == attempt->attempts,
              "attempts is an integer from 0 to 4294967295", text);
  fuzz::check(is_integer(last), "last is an integer", text);
  const json::Number& n = last->as_number();
  fuzz::check(n.kind == json::Number::Kind::UInt ? n.u == attempt->last
                                                 : n.i >= 0 && static_cast<uint64_t>(n.i) == attempt->last,
              "last is the non-negative 64-bit integer read", text);
  return 0;
}
