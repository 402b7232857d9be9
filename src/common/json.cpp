/*
 * Reads JSON text into `Value` trees and writes JSON text back out. Parsing feeds nlohmann's SAX
 * parser into a `Builder`. The builder keeps one `Frame` per open container and enforces the
 * nesting limit. Its fault texts are trimmed, capped in length and given a line and column.
 * Writing goes through `Writer`, which tracks one `Level` per open container to place commas and
 * pretty-print indentation. Strings are escaped by `append_escaped`, which swaps each ill-formed
 * UTF-8 subpart for one U+FFFD.
 */
#include "common/json.hpp"

#include <fmt/core.h>

#include <charconv>
#include <iterator>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

namespace forge::json {

// ---------------------------------------------------------------------------------------------
// Value

Value Value::boolean(bool b) {
  Value v;
  v.data_ = b;
  return v;
}

Value Value::number(Number n) {
  Value v;
  v.data_ = n;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.data_ = std::move(s);
  return v;
}

// Arrays and objects are held through `shared_ptr`, so copying a `Value` copies the pointer, not
// the elements.
Value Value::array(Array a) {
  Value v;
  v.data_ = std::make_shared<Array>(std::move(a));
  return v;
}

Value Value::object(Object o) {
  Value v;
  v.data_ = std::make_shared<Object>(std::move(o));
  return v;
}

Value::Type Value::type() const {
  // The indexes follow the order of the variant's alternatives; index 0 is the `monostate` of a
  // default-built `Value`, which reads as Null.
  switch (data_.index()) {
    case 1: return Type::Bool;
    case 2: return Type::Number;
    case 3: return Type::String;
    case 4: return Type::Array;
    case 5: return Type::Object;
    default: return Type::Null;
  }
}

std::string_view Value::type_name() const {
  switch (type()) {
    case Type::Null: return "null";
    case Type::Bool: return "a boolean";
    // Both `Int` and `UInt` numbers are named "an integer"; only `Float` differs.
    case Type::Number: return as_number().kind == Number::Kind::Float ? "a floating point number" : "an integer";
    case Type::String: return "a string";
    case Type::Array: return "an array";
    case Type::Object: return "an object";
  }
  return "null";
}

namespace detail {

std::string invalid_type(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", v.type_name(), expected);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// `open` refuses a container when 512 are already open, so the 513th nested bracket is the fault.
constexpr size_t kMaxDepth = 512;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// " at line L, column C" for the byte at `offset` (both counted from 1).
std::string location(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {}, column {}", line, offset - line_start + 1);
}

// Offset of the bracket that opens level kMaxDepth + 1 (the text is known to nest that deep).
size_t too_deep_offset(std::string_view text) {
  // This rescans the text only after the builder has hit the limit, since the parser's position at
  // that point is not kept. Brackets inside strings are skipped, and so is the byte after a
  // backslash, so an escaped quote does not end a string.
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return text.size();
}

// Cuts a fault text at a UTF-8 character boundary so hostile input cannot make it long.
std::string shorten(std::string s, size_t max = 160) {
  if (s.size() <= max) return s;
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  s += "...";
  return s;
}

// Builds a Value tree with an explicit stack: no recursion, whatever the input.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  bool null() override { return add(Value::null()); }
  bool boolean(bool b) override { return add(Value::boolean(b)); }
  bool number_integer(number_integer_t v) override {
    Number n;
    n.kind = Number::Kind::Int;
    n.i = v;
    return add(Value::number(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Number n;
    // Non-negative values that fit in int64 are stored as `Int`, so signed readers accept them;
    // 9223372036854775808 and above become `UInt`.
    if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      n.kind = Number::Kind::Int;
      n.i = static_cast<int64_t>(v);
    } else {
      n.kind = Number::Kind::UInt;
      n.u = v;
    }
    return add(Value::number(n));
  }
  bool number_float(number_float_t v, const string_t& lexeme) override {
    // An overflowing literal such as 1e999 arrives as infinity and is refused, quoting its lexeme.
    if (!std::isfinite(v)) {
      fault_ = shorten(fmt::format("number out of range: {}", lexeme));
      return false;
    }
    Number n;
    n.kind = Number::Kind::Float;
    n.d = v;
    return add(Value::number(n));
  }
  bool string(string_t& s) override { return add(Value::string(std::move(s))); }
  bool binary(binary_t&) override {
    fault_ = "unexpected binary value";
    return false;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    // The key waits in the open frame until `add` pairs it with the member's value and clears it.
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  // `position` counts the characters read, so one less points at the byte that failed; 0 stays 0.
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error ... - invalid literal; last
    // read: '1 x'; expected end of input": keep the reason, drop the echo of the input, use our own position.
    if (what.starts_with("[json.exception.")) {
      const size_t close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    if (what.starts_with("parse error at line ")) {
      const size_t colon = what.find(": ");
      if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    const std::string echo = "; last read: '" + last_token + "'";
    if (const size_t at = what.find(echo); at != std::string::npos) what.erase(at, echo.size());
    // The reason is capped by `shorten` before the location is appended, so the location always
    // survives.
    fault_ = shorten(std::move(what)) + location(text_, position == 0 ? 0 : position - 1);
    return false;
  }

  std::string take_fault() { return std::move(fault_); }
  Value take_result() { return std::move(result_); }

 private:
  struct Frame {
    bool object = false;
    Array items;
    Object members;
    std::string key;
  };

  // An empty stack means the value is the top-level one.
  bool add(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (Frame& top = stack_.back(); top.object) {
      // Members are appended in text order and repeated keys are all kept; `read_record` decides
      // what a duplicate means.
      top.members.emplace_back(std::move(top.key), std::move(v));
      top.key.clear();
    } else {
      top.items.push_back(std::move(v));
    }
    return true;
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxDepth) {
      fault_ = fmt::format("nesting deeper than {} levels", kMaxDepth) + location(text_, too_deep_offset(text_));
      return false;
    }
    stack_.emplace_back();
    stack_.back().object = object;
    return true;
  }

  bool close() {
    // The frame is moved out before `pop_back` destroys it; `add` then places the finished
    // container in its parent or as the result.
    Frame top = std::move(stack_.back());
    stack_.pop_back();
    return add(top.object ? Value::object(std::move(top.members)) : Value::array(std::move(top.items)));
  }

  std::string_view text_;
  std::vector<Frame> stack_;
  Value result_;
  std::string fault_;
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  // The underlying parser skips a leading byte-order mark silently; here it is a fault.
  if (text.starts_with(kByteOrderMark)) return std::unexpected("unexpected byte-order mark" + location(text, 0));
  // The underlying parser also takes a NUL byte for the end of the input, so "{}\0junk" would pass.
  // A NUL byte is valid nowhere in JSON text (inside strings it must be escaped).
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("unexpected NUL byte" + location(text, nul));
  try {
    Builder builder(text);
    // With strict set, sax_parse also refuses any non-white-space text after the single value.
    const bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder,
                                              nlohmann::json::input_format_t::json, /*strict=*/true);
    if (!ok) {
      std::string fault = builder.take_fault();
      // This is a fallback for a stop that left no fault text in the builder.
      if (fault.empty()) fault = "invalid JSON" + location(text, 0);
      return std::unexpected(std::move(fault));
    }
    return builder.take_result();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("JSON text could not be read: {}", e.what()));
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence starting at s[i], or 0 with `bad` set to the length of the
// maximal ill-formed subpart that has to be replaced by one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  // Example: for "\xE2\x82" at the end of the text, k=1 passes, then k=2 runs past the end, so
  // bad=2 and both bytes become one U+FFFD. For "\xE0\x80", 0x80 is below lo=0xA0, so bad=1.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // Lead bytes C0 and C1 (overlong forms), F5 and above, and stray continuation bytes all fall to
  // the else branch and are replaced one byte at a time.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    const unsigned char c = b(i + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
  }
  // A complete sequence has length need+1, counting the lead byte.
  if (k > need) return need + 1;
  bad = k;
  return 0;
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Unchanged bytes are not copied one by one; the run from `run` to `i` is flushed only when an
  // escape or replacement must be written.
  size_t run = 0;  // start of the pending run of bytes that are copied unchanged
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t bad = 0;
      if (const size_t len = utf8_sequence(s, i, bad); len != 0) {
        i += len;
        continue;
      }
      out.append(s.data() + run, i - run);
      out.append(kReplacement);
      i += bad;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

template <class I>
void append_integer(std::string& out, I v) {
  // 24 bytes hold the longest output, the 20 characters of INT64_MIN or of UINT64_MAX.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string quote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  append_escaped(out, utf8);
  return out;
}

void Writer::before_value() {
  // After a key, `key` has already emitted the separator and indentation through its own
  // `before_value`, so the value goes straight after the colon.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  // Example: in Pretty style inside one object, the first member is preceded by "\n  " and the
  // second by ",\n  ".
  if (level.count++ > 0) out_.push_back(',');
  if (style_ == Style::Pretty) {
    out_.push_back('\n');
    out_.append(2 * levels_.size(), ' ');
  }
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::integer(int64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::unsigned_integer(uint64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::floating(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_.append("null");
  } else if (v == 0 && std::signbit(v)) {
    out_.append("-0.0");  // "-0" would read back as the integer 0 and lose the sign
  } else {
    // fmt's default double format gives the shortest text that reads back as the same value.
    fmt::format_to(std::back_inserter(out_), "{}", v);
  }
}

void Writer::string(std::string_view utf8) {
  before_value();
  append_escaped(out_, utf8);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({true, 0});
}

void Writer::key(std::string_view name) {
  // A key inside an object counts as that member's start; the value follows right after it.
  before_value();
  append_escaped(out_, name);
  out_.append(style_ == Style::Pretty ? ": " : ":");
  after_key_ = true;
}

void Writer::end_object() {
  // The count is read before popping, so an empty container closes as "{}" with no line break, and
  // the closing indent uses the outer depth.
  const size_t count = levels_.empty() ? 0 : levels_.back().count;
  if (!levels_.empty()) levels_.pop_back();
  if (count > 0 && style_ == Style::Pretty) {
    out_.push_back('\n');
    out_.append(2 * levels_.size(), ' ');
  }
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({false, 0});
}

void Writer::end_array() {
  const size_t count = levels_.empty() ? 0 : levels_.back().count;
  if (!levels_.empty()) levels_.pop_back();
  if (count > 0 && style_ == Style::Pretty) {
    out_.push_back('\n');
    out_.append(2 * levels_.size(), ' ');
  }
  out_.push_back(']');
}

void Writer::raw(std::string_view json_text) {
  // Raw text still goes through `before_value`, so commas and indentation are placed as for any
  // other value; the text itself is inserted verbatim.
  before_value();
  out_.append(json_text);
}

}  // namespace forge::json
