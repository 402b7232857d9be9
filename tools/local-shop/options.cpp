/*
 * Turns the command line into Options. Each flag is matched in turn; flags with a value consume
 * the next argument, and numeric values are checked against a fixed range per flag. Parsing stops
 * at the first bad argument and returns its message, while --help returns an empty message that
 * the caller treats as a request for usage. After the loop the required data folder is made
 * absolute, and the keys, cache and update-record paths fall back to places inside it.
 */
#include "options.hpp"

#include <charconv>
#include <regex>
#include <string_view>

#include <fmt/core.h>

namespace shop {
namespace {

// Accepts only a whole decimal inside [min, max]: with range 1 to 9999, "12" gives 12, while
// "12x", "", "+5" or "10000" give nullopt.
std::optional<int64_t> to_int(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

// Three dot-separated numbers without leading zeros, optionally followed by one suffix that starts
// with - or +: "0.3.0" and "1.2.3-rc.1" match, "01.2.3" and "1.2" do not.
bool is_semver(std::string_view v) {
  // Static, so the pattern is compiled once and not on every call.
  static const std::regex form(R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)([-+][0-9A-Za-z.-]+)?$)");
  return std::regex_match(v.begin(), v.end(), form);
}

}  // namespace

std::string usage() {
  return R"(usage: local-shop --data DIR [options]

Plays the launcher's remote services on https://127.0.0.1:PORT (account service, catalog, releases,
engine builds, update endpoint, website) until SIGINT or SIGTERM.

  --data DIR              account state and per-run files (created when missing)
  --keys DIR              CA, server certificate and update signing key; made when missing,
                          reused when present (default: DATA/keys)
  --cache DIR             built game packs, game archives and engine build; may be shared by
                          several data folders (default: DATA/cache)
  --port N                port on 127.0.0.1 (default 47800; 0: any free port)
  --ready-file FILE       write the port number to FILE once the shop answers
  --service-key KEY       the key every account request must carry as "apikey"
  --token-lifetime SEC    lifetime of access tokens (default 3600)
  --user EMAIL:PASSWORD[:NAME]
                          an account besides the demo account (repeatable)
  --throttle KIB          release and engine downloads at most KIB KiB/s per answer
  --big-game MIB          add the game "archiv" whose download is about MIB MiB
  --many-games N          add N generated games ("spiel-001" ...), each with tags, colours,
                          release notes and a download (the archive of "sternenfall")
  --update-version V      offer launcher version V (default: no update, 204)
  --update-record FILE    the update package writes its arguments there, one per line
                          (default: DATA/update-installer-args.txt)
  --update-tampered       sign other bytes than the package served
  --update-delay SEC      send the package's first byte at once and the rest SEC seconds later
  --update-check-delay SEC
                          wait SEC seconds before answering the update manifest
  --code-host-delay MS    every answer of the code host (catalog source file, release
                          lookups, release and engine downloads) starts MS milliseconds late,
                          as over a slow network
SIGUSR1 ends every delay: held answers go at once, later ones are not delayed.
  --quiet                 no request log
)";
}

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options o;
  std::optional<std::filesystem::path> keys, cache;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances i past the value, so the loop never reads a flag's value as a flag of its own; a
    // flag given last fails with "needs a value".
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (i + 1 >= argc) return std::unexpected(fmt::format("{} needs a value", arg));
      return std::string_view(argv[++i]);
    };
    // The error names the flag, the given text and the allowed range, e.g. "--port: x is not a
    // number from 0 to 65535".
    auto number = [&](int64_t min, int64_t max) -> std::expected<int64_t, std::string> {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto n = to_int(*v, min, max);
      if (!n) return std::unexpected(fmt::format("{}: {} is not a number from {} to {}", arg, *v, min, max));
      return *n;
    };
// Either stores the unwrapped value in target or returns the error from parse_options; it is
// defined inside the loop so it can use the two lambdas, and it is undefined after the chain.
#define SHOP_TAKE(expr, target)                        \
  do {                                                 \
    auto r_ = (expr);                                  \
    if (!r_) return std::unexpected(r_.error());       \
    target = *r_;                                      \
  } while (0)
    if (arg == "--data") {
      SHOP_TAKE(value(), o.data_dir);
    } else if (arg == "--keys") {
      std::string_view v;
      SHOP_TAKE(value(), v);
      // Kept apart from Options because the default depends on --data, which may come later on the
      // command line.
      keys = v;
    } else if (arg == "--cache") {
      std::string_view v;
      SHOP_TAKE(value(), v);
      cache = v;
    } else if (arg == "--port") {
      SHOP_TAKE(number(0, 65535), o.port);
    } else if (arg == "--ready-file") {
      std::string_view v;
      SHOP_TAKE(value(), v);
      o.ready_file = v;
    } else if (arg == "--service-key") {
      SHOP_TAKE(value(), o.service_key);
    } else if (arg == "--token-lifetime") {
      SHOP_TAKE(number(1, 10LL * 365 * 86400), o.token_lifetime);
    } else if (arg == "--user") {
      std::string_view v;
      SHOP_TAKE(value(), v);
      const auto c1 = v.find(':');
      // The email must not be empty and something must follow the first colon, so "x@y" and ":pw"
      // are rejected.
      if (c1 == std::string_view::npos || c1 == 0 || c1 + 1 >= v.size())
        return std::unexpected(fmt::format("--user: expected EMAIL:PASSWORD[:NAME], got {}", v));
      ExtraUser u;
      u.email = std::string(v.substr(0, c1));
      const auto rest = v.substr(c1 + 1);
      const auto c2 = rest.find(':');
      u.password = std::string(rest.substr(0, c2));
      // Without a second colon the name is the part of the email before '@', so "x@y:pw" gives
      // username "x"; an email without '@' is used whole.
      u.username = c2 == std::string_view::npos ? u.email.substr(0, u.email.find('@')) : std::string(rest.substr(c2 + 1));
      if (u.password.empty() || u.username.empty())
        return std::unexpected(fmt::format("--user: expected EMAIL:PASSWORD[:NAME], got {}", v));
      o.users.push_back(std::move(u));
    } else if (arg == "--throttle") {
      SHOP_TAKE(number(1, 1LL << 30), o.throttle_kib);
    } else if (arg == "--big-game") {
      SHOP_TAKE(number(1, 64 * 1024), o.big_game_mib);
    } else if (arg == "--many-games") {
      SHOP_TAKE(number(1, 9999), o.many_games);
    } else if (arg == "--update-version") {
      std::string_view v;
      SHOP_TAKE(value(), v);
      if (!is_semver(v)) return std::unexpected(fmt::format("--update-version: {} is not a version like 0.3.0", v));
      o.update_version = std::string(v);
    } else if (arg == "--update-record") {
      std::string_view v;
      SHOP_TAKE(value(), v);
      // Made absolute against the working directory at the time of parsing.
      o.update_record = std::filesystem::absolute(v);
    } else if (arg == "--update-tampered") {
      o.update_tampered = true;
    } else if (arg == "--update-delay") {
      SHOP_TAKE(number(0, 3600), o.update_delay);
    } else if (arg == "--update-check-delay") {
      SHOP_TAKE(number(0, 3600), o.update_check_delay);
    } else if (arg == "--code-host-delay") {
      SHOP_TAKE(number(0, 3600 * 1000), o.code_host_delay_ms);
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      // The empty message tells the caller that usage was asked for, not that parsing failed.
      return std::unexpected(std::string());
    } else {
      return std::unexpected(fmt::format("unknown option {}", arg));
    }
#undef SHOP_TAKE
  }
  if (o.data_dir.empty()) return std::unexpected("--data DIR is required");
  o.data_dir = std::filesystem::absolute(o.data_dir);
  // Given folders are made absolute; otherwise keys and cache sit inside the already absolute data
  // folder.
  o.keys_dir = keys ? std::filesystem::absolute(*keys) : o.data_dir / "keys";
  o.cache_dir = cache ? std::filesystem::absolute(*cache) : o.data_dir / "cache";
  if (!o.update_record) o.update_record = o.data_dir / "update-installer-args.txt";
  return o;
}

}  // namespace shop
