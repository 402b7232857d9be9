// Strict JSON for typed records.
//
// Reading: `parse` takes exactly one JSON value with only JSON white space around it (a byte-order
// mark, trailing text, invalid UTF-8 or absurd nesting is a fault) into a `Value` that keeps object
// members in their order and numbers in their lexical kind. `read<T>` then turns a `Value` into a
// record declared once with `Record<T>` (or a hand-written `Codec<T>`):
//   - keys the record does not declare are skipped with their values, however often they occur;
//   - a declared key given twice is a fault;
//   - `field` members are required, except `std::optional` members, which may be absent or null;
//   - `defaulted` members may be absent (value-initialised) but not null;
//   - a record may also be a JSON array of its fields in declaration order, with exactly as many
//     elements as fields (records that set `trailing_defaults_optional` may leave out trailing
//     `defaulted` fields);
//   - integers are read exactly: no fraction, no exponent, no sign for unsigned types, in range.
//
// Writing: `Writer` produces the compact form or the pretty form (two-space indent, `"key": value`,
// `[]`/`{}` for empties, no final newline), with the escapes \" \\ \b \t \n \f \r, \u00xx for other
// control characters, and everything else as UTF-8. Records are written with every field in
// declaration order; absent optionals as null.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace forge::json {

class Value;

// "-0" is the integer 0 (Kind::Int), so every integer reader takes it as 0; "-0.0" is a Float.
struct Number {
  enum class Kind { Int, UInt, Float };
  Kind kind = Kind::Int;
  int64_t i = 0;   // Kind::Int (negative integers, and non-negative ones that fit)
  uint64_t u = 0;  // Kind::UInt (integers above INT64_MAX)
  double d = 0;    // Kind::Float (fraction, exponent, or integers beyond the 64-bit range)
};

using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Value() = default;
  static Value null() { return {}; }
  static Value boolean(bool b);
  static Value number(Number n);
  static Value string(std::string s);
  static Value array(Array a);
  static Value object(Object o);

  Type type() const;
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Number; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return *std::get<std::shared_ptr<Array>>(data_); }
  const Object& as_object() const { return *std::get<std::shared_ptr<Object>>(data_); }

  // Short description of the type for fault texts: "null", "a boolean", "a string", ...
  std::string_view type_name() const;

 private:
  std::variant<std::monostate, bool, Number, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> data_;
};

// Exactly one value; only space, tab, line feed and carriage return may surround it.
std::expected<Value, std::string> parse(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  void null();
  void boolean(bool b);
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void floating(double v);  // shortest text that reads back as the same double; NaN/inf as null
  void string(std::string_view utf8);
  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();
  // Inserts already serialised compact JSON as one value.
  void raw(std::string_view json_text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  struct Level {
    bool object = false;
    size_t count = 0;
  };
  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// JSON string literal for one text (with quotes), using the writer's escapes.
std::string quote(std::string_view utf8);

// ---------------------------------------------------------------------------------------------
// Declaring records

template <class T>
struct Record;  // specialise: `static constexpr std::string_view name`, `static constexpr auto fields`

template <class T>
struct Codec;  // specialise for hand-written types: `read(const Value&)` and `write(Writer&, const T&)`

enum class Presence { Required, Defaulted };

template <class C, class M>
struct FieldDef {
  using Class = C;
  using Member = M;
  std::string_view key;
  M C::*member;
  Presence presence;
};

template <class C, class M>
constexpr FieldDef<C, M> field(std::string_view key, M C::*member) {
  return {key, member, Presence::Required};
}
template <class C, class M>
constexpr FieldDef<C, M> defaulted(std::string_view key, M C::*member) {
  return {key, member, Presence::Defaulted};
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class = void>
struct has_record : std::false_type {};
template <class T>
struct has_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct trailing_defaults : std::false_type {};
template <class T>
struct trailing_defaults<T, std::void_t<decltype(Record<T>::trailing_defaults_optional)>>
    : std::bool_constant<Record<T>::trailing_defaults_optional> {};

std::string invalid_type(const Value& v, std::string_view expected);

template <class T>
std::expected<T, std::string> read_integer(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "an integer"));
  const Number& n = v.as_number();
  if (n.kind == Number::Kind::Float) return std::unexpected(std::string("invalid type: floating point number, expected an integer"));
  if constexpr (std::is_signed_v<T>) {
    if (n.kind == Number::Kind::UInt || n.i < std::numeric_limits<T>::min() || n.i > std::numeric_limits<T>::max())
      return std::unexpected(std::string("invalid value: integer out of range"));
    return static_cast<T>(n.i);
  } else {
    if (n.kind == Number::Kind::Int) {
      if (n.i < 0) return std::unexpected(std::string("invalid value: negative integer, expected an unsigned integer"));
      if (static_cast<uint64_t>(n.i) > std::numeric_limits<T>::max())
        return std::unexpected(std::string("invalid value: integer out of range"));
      return static_cast<T>(n.i);
    }
    if (n.u > std::numeric_limits<T>::max()) return std::unexpected(std::string("invalid value: integer out of range"));
    return static_cast<T>(n.u);
  }
}

}  // namespace detail

template <class T>
std::expected<T, std::string> read(const Value& v);
template <class T>
void write(Writer& w, const T& value);

template <>
struct Codec<std::string> {
  static std::expected<std::string, std::string> read(const Value& v) {
    if (!v.is_string()) return std::unexpected(detail::invalid_type(v, "a string"));
    return v.as_string();
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
  static std::expected<bool, std::string> read(const Value& v) {
    if (!v.is_bool()) return std::unexpected(detail::invalid_type(v, "a boolean"));
    return v.as_bool();
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

template <>
struct Codec<double> {
  static std::expected<double, std::string> read(const Value& v) {
    if (!v.is_number()) return std::unexpected(detail::invalid_type(v, "a number"));
    const Number& n = v.as_number();
    switch (n.kind) {
      case Number::Kind::Int: return static_cast<double>(n.i);
      case Number::Kind::UInt: return static_cast<double>(n.u);
      case Number::Kind::Float: return n.d;
    }
    return 0.0;
  }
  static void write(Writer& w, double d) { w.floating(d); }
};

#define FORGE_JSON_INTEGER_CODEC(T)                                                                  \
  template <>                                                                                       \
  struct Codec<T> {                                                                                 \
    static std::expected<T, std::string> read(const Value& v) { return detail::read_integer<T>(v); } \
    static void write(Writer& w, T x) {                                                             \
      if constexpr (std::is_signed_v<T>)                                                            \
        w.integer(x);                                                                               \
      else                                                                                          \
        w.unsigned_integer(x);                                                                      \
    }                                                                                               \
  };
FORGE_JSON_INTEGER_CODEC(int64_t)
FORGE_JSON_INTEGER_CODEC(uint64_t)
FORGE_JSON_INTEGER_CODEC(uint32_t)
FORGE_JSON_INTEGER_CODEC(int32_t)
#undef FORGE_JSON_INTEGER_CODEC

template <class T>
struct Codec<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = json::read<T>(v);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
  static void write(Writer& w, const std::optional<T>& o) {
    if (o)
      json::write(w, *o);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(detail::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.as_array().size());
    for (const Value& item : v.as_array()) {
      auto r = json::read<T>(item);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
  static void write(Writer& w, const std::vector<T>& items) {
    w.begin_array();
    for (const auto& item : items) json::write(w, item);
    w.end_array();
  }
};

// Exactly N elements.
template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static std::expected<std::array<T, N>, std::string> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(detail::invalid_type(v, "an array"));
    if (v.as_array().size() != N)
      return std::unexpected("invalid length " + std::to_string(v.as_array().size()) + ", expected " +
                             std::to_string(N) + " elements");
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i) {
      auto r = json::read<T>(v.as_array()[i]);
      if (!r) return std::unexpected(std::move(r.error()));
      out[i] = std::move(*r);
    }
    return out;
  }
  static void write(Writer& w, const std::array<T, N>& items) {
    w.begin_array();
    for (const auto& item : items) json::write(w, item);
    w.end_array();
  }
};

// A map from text keys; a key given twice keeps the later value. Written in ascending byte order.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::expected<std::map<std::string, T>, std::string> read(const Value& v) {
    if (!v.is_object()) return std::unexpected(detail::invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const auto& [k, item] : v.as_object()) {
      auto r = json::read<T>(item);
      if (!r) return std::unexpected(std::move(r.error()));
      out.insert_or_assign(k, std::move(*r));
    }
    return out;
  }
  static void write(Writer& w, const std::map<std::string, T>& items) {
    w.begin_object();
    for (const auto& [k, item] : items) {
      w.key(k);
      json::write(w, item);
    }
    w.end_object();
  }
};

namespace detail {

template <class T>
std::expected<T, std::string> read_record(const Value& v) {
  constexpr auto& fields = Record<T>::fields;
  constexpr size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  const std::string_view name = Record<T>::name;
  T out{};
  std::string fault;

  if (v.is_array()) {
    const Array& items = v.as_array();
    size_t min_items = count;
    if constexpr (trailing_defaults<T>::value) {
      // Trailing `defaulted` fields may be left out.
      size_t i = count;
      std::apply(
          [&](const auto&... f) {
            std::array<Presence, count> p{f.presence...};
            while (i > 0 && p[i - 1] == Presence::Defaulted) --i;
          },
          fields);
      min_items = i;
    }
    if (items.size() < min_items || items.size() > count) {
      return std::unexpected("invalid length " + std::to_string(items.size()) + ", expected struct " +
                             std::string(name) + " with " + std::to_string(count) + " elements");
    }
    size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!fault.empty() || index >= items.size()) {
                  ++index;
                  return;
                }
                using M = typename std::remove_cvref_t<decltype(f)>::Member;
                const Value& item = items[index++];
                if (f.presence == Presence::Defaulted && item.is_null() && !is_optional<M>::value) {
                  fault = "invalid type: null, expected `" + std::string(f.key) + "`";
                  return;
                }
                auto r = json::read<M>(item);
                if (!r)
                  fault = std::move(r.error());
                else
                  out.*(f.member) = std::move(*r);
              }(),
              ...);
        },
        fields);
    if (!fault.empty()) return std::unexpected(fault + " in struct " + std::string(name));
    return out;
  }

  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct " + std::string(name)));
  std::array<bool, count> seen{};
  for (const auto& [k, item] : v.as_object()) {
    size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const size_t my = index++;
                if (!fault.empty() || f.key != k) return;
                if (seen[my]) {
                  fault = "duplicate field `" + std::string(f.key) + "`";
                  return;
                }
                seen[my] = true;
                using M = typename std::remove_cvref_t<decltype(f)>::Member;
                if (f.presence == Presence::Defaulted && item.is_null() && !is_optional<M>::value) {
                  fault = "invalid type: null, expected `" + std::string(f.key) + "`";
                  return;
                }
                auto r = json::read<M>(item);
                if (!r)
                  fault = std::move(r.error());
                else
                  out.*(f.member) = std::move(*r);
              }(),
              ...);
        },
        fields);
    if (!fault.empty()) return std::unexpected(fault + " in struct " + std::string(name));
  }
  size_t index = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const size_t my = index++;
              using M = typename std::remove_cvref_t<decltype(f)>::Member;
              if (!fault.empty() || seen[my]) return;
              if (f.presence == Presence::Required && !is_optional<M>::value)
                fault = "missing field `" + std::string(f.key) + "`";
            }(),
            ...);
      },
      fields);
  if (!fault.empty()) return std::unexpected(fault + " in struct " + std::string(name));
  return out;
}

template <class T>
void write_record(Writer& w, const T& value) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              w.key(f.key);
              json::write(w, value.*(f.member));
            }(),
            ...);
      },
      Record<T>::fields);
  w.end_object();
}

}  // namespace detail

template <class T>
std::expected<T, std::string> read(const Value& v) {
  if constexpr (detail::has_record<T>::value)
    return detail::read_record<T>(v);
  else
    return Codec<T>::read(v);
}

template <class T>
void write(Writer& w, const T& value) {
  if constexpr (detail::has_record<T>::value)
    detail::write_record(w, value);
  else
    Codec<T>::write(w, value);
}

// parse + read: the whole text must be one value of type T.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read<T>(*v);
}

template <class T>
std::string to_compact(const T& value) {
  Writer w(Writer::Style::Compact);
  write(w, value);
  return w.take();
}

template <class T>
std::string to_pretty(const T& value) {
  Writer w(Writer::Style::Pretty);
  write(w, value);
  return w.take();
}

}  // namespace forge::json
