// UUIDs: random (version 4) and name-based with SHA-1 (version 5).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace forge {

struct Uuid {
  std::array<uint8_t, 16> bytes{};
  auto operator<=>(const Uuid&) const = default;
};

Uuid uuid_v4();
Uuid uuid_v5(const Uuid& name_space, std::string_view name);

// Hyphenated, plain 32 hex digits, braced or "urn:uuid:" form, hex digits in either case.
std::optional<Uuid> parse_uuid(std::string_view text);
// Lower-case hyphenated 8-4-4-4-12 form.
std::string to_string(const Uuid& u);

}  // namespace forge
