// The two pages of the maker's website that the sign-in form links to.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace forge::lib {

// "reset" opens the password-reset page, "signup" the sign-up page, in the default browser;
// any other name (other capitalisation included) is "Unbekannte Seite.".
std::expected<void, std::string> open_website(platform::Host& host, std::string_view page);

}  // namespace forge::lib
