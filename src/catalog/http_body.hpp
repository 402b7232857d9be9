// One GET whose whole answer body the catalog reads into memory.
#pragma once

#include <expected>
#include <string>

#include "common/http.hpp"

namespace forge::catalog {

// The body of the answer. An answer status from 400 to 599 ends the transfer as soon as the head
// is in and gives http::status_error (ErrorKind::Status); every other failure is the client's own.
std::expected<std::string, http::Error> get_body(const http::Client& client, const http::Request& request);

}  // namespace forge::catalog
