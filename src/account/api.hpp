// The transport to the account service and the calls whose records are our own: every request
// goes through `send_request`, which adds the service key, sends the request on the account
// client, reads the whole answer and maps every failure to one AccountError.
//
// Requests run on the calling (worker) thread and take no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "account/error.hpp"
#include "account/service.hpp"
#include "account/store.hpp"
#include "common/http.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace forge::account {

// What a successful (2xx) request yields.
struct ServiceAnswer {
  uint16_t status = 0;
  std::string body;                // invalid UTF-8 replaced by U+FFFD
  std::optional<std::string> date;  // the Date header; none when absent or not visible ASCII/tab
};

// A request on the account service: `path_and_query` is appended to the base address; the
// access token goes into "Authorization: Bearer …"; `json_body` is compact JSON.
http::Request prepare_request(const AccountService& service, std::string method, std::string_view path_and_query,
                              std::optional<std::string_view> access_token = std::nullopt,
                              std::optional<std::string> json_body = std::nullopt,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// One attempt, no retry. An empty service key fails before anything is sent.
std::expected<ServiceAnswer, AccountError> send_request(const AccountService& service, http::Request request);

// The mapping of a non-2xx answer (status and body) to its error.
AccountError error_from_status(uint16_t status, std::string_view body);
// The mapping of an HTTP client failure.
AccountError error_from_transport(const http::Error& error);

// "Unerwartete Antwort: {}".
AccountError unexpected_answer(std::string_view fault);

// POSTs `body_json` to "/rest/v1/rpc/<name>" and reads the answer as T (json::Value for a plain
// JSON value). An empty or white-space-only answer reads as null.
template <class T>
std::expected<T, AccountError> call_rpc(const AccountService& service, std::string_view access_token,
                                        std::string_view name, std::string body_json);

// ---------------------------------------------------------------------------------------------
// Token grants, overview and profile.

struct UserAnswer {
  std::string id;
  std::optional<std::string> email;
};

struct TokenAnswer {
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_in = 0;
  UserAnswer user;
};

struct TokenGrant {
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_in = 0;
  std::string user_id;
  std::string email;  // empty when the answer had none
};

struct ProfileRow {
  std::string username;
  std::string created_at;
};

// POST "/auth/v1/token?grant_type=<grant_type>" with `body_json`.
std::expected<TokenGrant, AccountError> request_token(const AccountService& service, std::string_view grant_type,
                                                      std::string body_json);
// The password grant; the caller trims the address.
std::expected<TokenGrant, AccountError> password_grant(const AccountService& service, std::string_view email,
                                                       std::string_view password);
// The refresh grant.
std::expected<TokenGrant, AccountError> refresh_grant(const AccountService& service, std::string_view refresh_token);

// The remote procedure "launcher_overview".
std::expected<Overview, AccountError> fetch_overview(const AccountService& service, std::string_view access_token);

// The account's profile row. The user id must look like a UUID (36 characters, hyphens at 8, 13,
// 18 and 23, hex digits elsewhere) before anything is sent.
std::expected<ProfileRow, AccountError> fetch_profile(const AccountService& service, std::string_view access_token,
                                                      std::string_view user_id);

// ---------------------------------------------------------------------------------------------

template <class T>
std::expected<T, AccountError> call_rpc(const AccountService& service, std::string_view access_token,
                                        std::string_view name, std::string body_json) {
  std::string path = "/rest/v1/rpc/";
  path += name;
  auto answer = send_request(service, prepare_request(service, "POST", path, access_token, std::move(body_json)));
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::string_view text = answer->body;
  if (text::trim(text).empty()) text = "null";
  auto value = json::parse(text);
  if (!value) return std::unexpected(unexpected_answer(value.error()));
  if constexpr (std::is_same_v<T, json::Value>) {
    return std::move(*value);
  } else {
    auto record = json::read<T>(*value);
    if (!record) return std::unexpected(unexpected_answer(record.error()));
    return std::move(*record);
  }
}

}  // namespace forge::account

namespace forge::json {

template <>
struct Record<account::UserAnswer> {
  static constexpr std::string_view name = "UserAnswer";
  static constexpr auto fields =
      std::make_tuple(field("id", &account::UserAnswer::id), field("email", &account::UserAnswer::email));
};

template <>
struct Record<account::TokenAnswer> {
  static constexpr std::string_view name = "TokenAnswer";
  static constexpr auto fields = std::make_tuple(
      field("access_token", &account::TokenAnswer::access_token),
      field("refresh_token", &account::TokenAnswer::refresh_token),
      field("expires_in", &account::TokenAnswer::expires_in), field("user", &account::TokenAnswer::user));
};

template <>
struct Record<account::ProfileRow> {
  static constexpr std::string_view name = "ProfileRow";
  static constexpr auto fields = std::make_tuple(field("username", &account::ProfileRow::username),
                                                 field("created_at", &account::ProfileRow::created_at));
};

}  // namespace forge::json
