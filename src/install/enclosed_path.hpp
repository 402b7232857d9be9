// Turning an archive entry's name into a path that stays inside the folder it is unpacked into.
// Names are judged as Windows paths on every platform, so an archive that installs on one system
// installs the same way on every other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forge::install {

// The entry name as text: the raw bytes when they are valid UTF-8, else each byte by code page 437.
std::string entry_name_text(std::string_view raw_name);

// The components of the enclosed relative path of `name` (UTF-8 text), or nothing when the name
// is unsafe: it holds a NUL, climbs above its start with "..", or has a component that is not a
// valid Windows file name. Drive ("C:") and share ("\\server\share") prefixes and a leading root
// separator are dropped; "." and empty components are dropped; ".." removes the previous
// component. A name that leaves no component at all has no enclosed path either.
std::optional<std::vector<std::string>> enclosed_components(std::string_view name);

// Whether `component` is a valid Windows file name (length, characters, trailing dot or space,
// device names).
bool is_valid_windows_component(std::string_view component);

}  // namespace forge::install
