// The Content-Range value of a partial answer (206), as a resumed download checks it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace forge::download {

// The first byte position of a Content-Range value "bytes FIRST-LAST/LENGTH" (LENGTH may be "*";
// the unit in any letter case, blanks and tabs around the value). None for anything else, also for
// a range that ends before it starts or at or beyond the length.
std::optional<uint64_t> content_range_start(std::string_view value);

}  // namespace forge::download
