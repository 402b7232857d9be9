// Helpers of the fuzz targets: a property that does not hold aborts (libFuzzer keeps the input as
// a crash), a scratch folder per process, JSON values written back as text, and the checks every
// record file of the data folder has to pass.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

#include "common/files.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace forge::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {},
                              std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "\nproperty violated at %s:%u: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    const std::string shown = text::debug_quote(detail.substr(0, 2000));
    std::fprintf(stderr, "  %s\n", shown.c_str());
  }
  std::abort();
}

inline void check(bool ok, std::string_view what, std::string_view detail = {},
                  std::source_location where = std::source_location::current()) {
  if (!ok) fail(what, detail, where);
}

// A folder of its own for this process below $TMPDIR (or /tmp), removed when the process ends
// normally. Targets work below it only.
inline const std::filesystem::path& scratch_dir() {
  struct Scratch {
    std::filesystem::path path;
    Scratch() {
      const char* base = std::getenv("TMPDIR");
      std::string pattern = std::string(base && *base ? base : "/tmp") + "/forge-fuzz-XXXXXX";
      if (!::mkdtemp(pattern.data())) fail("no scratch folder", pattern);
      path = pattern;
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

// A fresh, empty folder `name` below the scratch folder.
inline std::filesystem::path fresh_dir(std::string_view name) {
  const std::filesystem::path dir = scratch_dir() / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) fail("scratch folder cannot be made", dir.string());
  return dir;
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("scratch file cannot be written", path.string());
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) fail("short write");
  std::fclose(f);
}

inline std::string read_back(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) fail("written file cannot be read back", path.string());
  return *text;
}

// ---------------------------------------------------------------------------------------------
// JSON values as text

inline void write_value(json::Writer& w, const json::Value& v) {
  switch (v.type()) {
    case json::Value::Type::Null: w.null(); break;
    case json::Value::Type::Bool: w.boolean(v.as_bool()); break;
    case json::Value::Type::Number: {
      const json::Number& n = v.as_number();
      if (n.kind == json::Number::Kind::Int)
        w.integer(n.i);
      else if (n.kind == json::Number::Kind::UInt)
        w.unsigned_integer(n.u);
      else
        w.floating(n.d);
      break;
    }
    case json::Value::Type::String: w.string(v.as_string()); break;
    case json::Value::Type::Array:
      w.begin_array();
      for (const auto& item : v.as_array()) write_value(w, item);
      w.end_array();
      break;
    case json::Value::Type::Object:
      w.begin_object();
      for (const auto& [key, item] : v.as_object()) {
        w.key(key);
        write_value(w, item);
      }
      w.end_object();
      break;
  }
}

inline std::string value_text(const json::Value& v, json::Writer::Style style) {
  json::Writer w(style);
  write_value(w, v);
  return w.take();
}

// The first record object of a file's value: the value itself when it is an object, else the
// first element of a top-level array when that is an object. `change` gets its members and the
// whole value is rebuilt around the changed object; none when there is no such object.
inline std::optional<json::Value> with_first_record(const json::Value& top,
                                                    const std::function<void(json::Object&)>& change) {
  if (top.is_object()) {
    json::Object members = top.as_object();
    change(members);
    return json::Value::object(std::move(members));
  }
  if (top.is_array() && !top.as_array().empty() && top.as_array().front().is_object()) {
    json::Array items = top.as_array();
    json::Object members = items.front().as_object();
    change(members);
    items.front() = json::Value::object(std::move(members));
    return json::Value::array(std::move(items));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Record files

// One record file of the data folder: its strict text reader (nothing when the text breaks a
// reading rule) and the program's own writer (the whole file text for a record).
template <class T>
struct RecordFile {
  std::function<std::optional<T>(std::string_view)> read;
  std::function<std::string(const T&)> write;
  json::Writer::Style style = json::Writer::Style::Pretty;
};

template <class T>
std::optional<T> strict_reader(std::string_view text) {
  auto value = json::read_text<T>(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// What holds for every record file, whatever the text:
//  - a text that reads is written again in the writer's form, as valid UTF-8, and that text reads
//    back as an equal record and is written again byte for byte the same (a fixed point);
//  - JSON white space around the value changes nothing; any other text before or after it, and a
//    byte-order mark, make the text unreadable;
//  - in the written file, the first record object with its first member given twice is refused,
//    and with a member of an unknown name (and any value) added it reads as the same record.
// Gives the record the text reads as.
template <class T>
std::optional<T> check_record_file(const RecordFile<T>& file, std::string_view text) {
  const std::optional<T> first = file.read(text);
  if (!first) return std::nullopt;

  const std::string written = file.write(*first);
  check(text::is_valid_utf8(written), "the written file is valid UTF-8", written);
  auto parsed = json::parse(written);
  check(parsed.has_value(), "the written file is JSON", written);
  check(value_text(*parsed, file.style) == written, "the file is written in its one form", written);
  const std::optional<T> second = file.read(written);
  check(second.has_value(), "the written file reads back", written);
  check(*second == *first, "the written file reads back as the same record", written);
  check(file.write(*second) == written, "writing the record read back gives the same text", written);

  const std::string spaced = " \t\r\n" + std::string(text) + "\n\r\t ";
  const std::optional<T> around = file.read(spaced);
  check(around.has_value() && *around == *first, "white space around the value changes nothing", spaced);
  check(!file.read(std::string(text) + " x"), "text after the value is refused", text);
  check(!file.read(std::string(text) + std::string(1, '\0')), "a NUL byte after the value is refused", text);
  check(!file.read("\xEF\xBB\xBF" + std::string(text)), "a byte-order mark is refused", text);

  bool has_members = false;
  if (auto doubled = with_first_record(*parsed, [&](json::Object& members) {
        has_members = !members.empty();
        if (has_members) members.insert(members.begin() + 1, members.front());
      });
      doubled && has_members) {
    const std::string doubled_text = value_text(*doubled, json::Writer::Style::Compact);
    check(!file.read(doubled_text), "a member given twice is refused", doubled_text);
  }
  if (auto extended = with_first_record(*parsed, [&](json::Object& members) {
        members.insert(members.begin(), {"x-unknown-member", *parsed});
        members.emplace_back("x-unknown-member", json::Value::array({json::Value::null(), *parsed}));
      })) {
    const std::string extended_text = value_text(*extended, json::Writer::Style::Pretty);
    const std::optional<T> skipped = file.read(extended_text);
    check(skipped.has_value() && *skipped == *first, "members of unknown names are skipped", extended_text);
  }
  return first;
}

}  // namespace forge::fuzz
