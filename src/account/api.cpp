/*
 * Builds requests to the account service, sends them and turns every outcome into either a
 * ServiceAnswer or one AccountError. prepare_request assembles the method, the URL and an optional
 * bearer token and JSON body. send_request adds the service key and fetches once through the
 * service's HTTP client. It maps transport failures with error_from_transport and non-2xx statuses
 * with error_from_status. The token grants, the overview call and the profile read sit on that
 * pair and read the body into their records, wrapping a body that does not fit with
 * unexpected_answer.
 */
#include "account/api.hpp"

#include <fmt/core.h>

#include <array>

namespace forge::account {

namespace {

// send_request returns this as Other when the service key is empty, so account_error_text shows it
// unchanged.
constexpr std::string_view kNoServiceKeyText =
    "Dieser Launcher wurde ohne Server-Schlüssel gebaut. Anmelden geht damit nicht.";

// Visible ASCII and horizontal tab: what a header value may hold.
bool is_header_value(std::string_view value) {
  // Bytes are read unsigned, so every byte of a multi-byte UTF-8 sequence (0x80 and up) is
  // rejected. A tab passes, a newline (0x0A) or DEL (0x7F) fails, and an empty value passes.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The last member of that name, as a JSON object read into a map would keep it.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const json::Value* found = nullptr;
  // The loop never stops early, so a later duplicate replaces an earlier one: in {"a":1,"a":2} the
  // member found is 2.
  for (const auto& [k, v] : object.as_object()) {
    if (k == key) found = &v;
  }
  return found;
}

// Gives nothing when the member is absent or not a string; the view points into `object` and lives
// only as long as it does.
std::optional<std::string_view> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

// error_from_status maps answers with these statuses to NoConnection before it looks at the body.
bool is_gateway_failure(uint16_t status) {
  constexpr std::array<uint16_t, 12> codes{502, 503, 504, 520, 521, 522, 523, 524, 525, 526, 527, 530};
  for (uint16_t c : codes) {
    if (c == status) return true;
  }
  return false;
}

std::optional<std::string> date_text(const http::Head& head) {
  auto date = head.header("Date");
  if (!date || !is_header_value(*date)) return std::nullopt;
  return date;
}

}  // namespace

// The URL is plain concatenation: nothing is escaped and no slash is inserted, so `path_and_query`
// must start where `base_url` ends. The service key is not set here; send_request adds it.
http::Request prepare_request(const AccountService& service, std::string method, std::string_view path_and_query,
                              std::optional<std::string_view> access_token, std::optional<std::string> json_body,
                              std::optional<std::chrono::milliseconds> timeout) {
  http::Request request;
  request.method = std::move(method);
  request.url = service.base_url;
  request.url += path_and_query;
  if (access_token) request.headers.push_back({"Authorization", "Bearer " + std::string(*access_token)});
  if (json_body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(json_body);
  }
  request.timeout = timeout;
  return request;
}

// Only a Build failure keeps the client's message, as a Server error; every other kind becomes
// NoConnection.
AccountError error_from_transport(const http::Error& error) {
  if (error.kind == http::ErrorKind::Build) return AccountError::server(error.message);
  return AccountError::no_connection();
}

// Checks run in a fixed order and the first match wins. A 401 with
// {"error_code":"invalid_credentials"} gives InvalidCredentials, because error_code is read before
// the 401 rule. A 401 with {"msg":"x"} gives SessionExpired. A 500 with a body that is not JSON
// gives Server("HTTP 500").
AccountError error_from_status(uint16_t status, std::string_view body) {
  if (status == 429) return AccountError::too_many_attempts();
  if (is_gateway_failure(status)) return AccountError::no_connection();

  // A body that is not JSON becomes null, so every member lookup below finds nothing and only the
  // status rules decide.
  json::Value parsed = json::parse(body).value_or(json::Value::null());
  if (auto code = string_member(parsed, "error_code")) {
    if (*code == "invalid_credentials") return AccountError::invalid_credentials();
    if (*code == "email_not_confirmed") return AccountError::email_not_confirmed();
    if (*code == "session_expired" || *code == "session_not_found" || *code == "refresh_token_not_found" ||
        *code == "refresh_token_already_used")
      return AccountError::signed_out();
  }
  if (status == 409 && string_member(parsed, "code") == std::optional<std::string_view>("23503"))
    return AccountError::signed_out();
  if (status == 401) return AccountError::session_expired();
  // The first of these keys that holds a string supplies the text, so "msg" wins over "error" when
  // both are present.
  for (std::string_view key : {"msg", "message", "error_description", "error"}) {
    if (auto text = string_member(parsed, key)) return AccountError::server(std::string(*text));
  }
  return AccountError::server(fmt::format("HTTP {}", status));
}

AccountError unexpected_answer(std::string_view fault) {
  return AccountError::server(fmt::format("Unerwartete Antwort: {}", fault));
}

// Nothing is sent unless the key is non-empty and fit for a header and a client is present. The
// apikey header is added after the key checks, whatever prepare_request built.
std::expected<ServiceAnswer, AccountError> send_request(const AccountService& service, http::Request request) {
  if (service.service_key.empty()) return std::unexpected(AccountError::other(std::string(kNoServiceKeyText)));
  // A key the header cannot carry makes a request that cannot be built; the key itself never
  // goes into the message. Other header values are checked by the HTTP client when it sends.
  if (!is_header_value(service.service_key))
    return std::unexpected(AccountError::server("builder error: invalid value for header \"apikey\""));
  request.headers.push_back({"apikey", service.service_key});
  if (!service.http_client) return std::unexpected(AccountError::server("builder error: no HTTP client"));

  auto response = service.http_client->fetch(request);
  if (!response) return std::unexpected(error_from_transport(response.error()));

  ServiceAnswer answer;
  answer.status = response->head.status;
  answer.date = date_text(response->head);
  // The body is decoded before the status check, so error_from_status reads the same lossy text a
  // success would carry.
  answer.body = text::utf8_lossy(response->body);
  // The 2xx range is inclusive: a 204 succeeds with its possibly empty body, while a 300 goes to
  // error_from_status.
  if (answer.status >= 200 && answer.status <= 299) return answer;
  return std::unexpected(error_from_status(answer.status, answer.body));
}

// No access token is sent, and `grant_type` goes into the query unescaped. A missing user email
// becomes an empty string in the grant.
std::expected<TokenGrant, AccountError> request_token(const AccountService& service, std::string_view grant_type,
                                                      std::string body_json) {
  auto answer = send_request(
      service, prepare_request(service, "POST", fmt::format("/auth/v1/token?grant_type={}", grant_type), std::nullopt,
                               std::move(body_json)));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto token = json::read_text<TokenAnswer>(answer->body);
  // Service errors pass through unchanged above; only a body that does not read as TokenAnswer is
  // wrapped here with the reader's message.
  if (!token) return std::unexpected(unexpected_answer(token.error()));
  return TokenGrant{std::move(token->access_token), std::move(token->refresh_token), token->expires_in,
                    std::move(token->user.id), token->user.email.value_or(std::string())};
}

std::expected<TokenGrant, AccountError> password_grant(const AccountService& service, std::string_view email,
                                                       std::string_view password) {
  json::Writer w;
  w.begin_object();
  w.key("email");
  w.string(email);
  w.key("password");
  w.string(password);
  w.end_object();
  return request_token(service, "password", w.take());
}

std::expected<TokenGrant, AccountError> refresh_grant(const AccountService& service, std::string_view refresh_token) {
  json::Writer w;
  w.begin_object();
  w.key("refresh_token");
  w.string(refresh_token);
  w.end_object();
  return request_token(service, "refresh_token", w.take());
}

// The procedure gets no arguments: the body is the empty object "{}".
std::expected<Overview, AccountError> fetch_overview(const AccountService& service, std::string_view access_token) {
  return call_rpc<Overview>(service, access_token, "launcher_overview", "{}");
}

namespace {

// For example "0000000a-00bb-00cc-00dd-0000000000ee" passes, as does the same with capital hex
// digits. A 35-character id fails, and so does a hyphen at index 7 instead of 8.
bool looks_like_user_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<ProfileRow, AccountError> fetch_profile(const AccountService& service, std::string_view access_token,
                                                      std::string_view user_id) {
  // The id goes into the query unchanged, so it must be nothing but a UUID.
  if (!looks_like_user_id(user_id)) return std::unexpected(AccountError::server("Ungültige Konto-ID."));
  auto answer = send_request(
      service, prepare_request(service, "GET",
                               fmt::format("/rest/v1/profiles?select=username,created_at&id=eq.{}", user_id),
                               access_token));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto rows = json::read_text<std::vector<ProfileRow>>(answer->body);
  if (!rows) return std::unexpected(unexpected_answer(rows.error()));
  // An empty array means no row matched the filter for this token; when several rows come back,
  // only the first is returned.
  if (rows->empty()) return std::unexpected(AccountError::server("Profil nicht gefunden."));
  return std::move(rows->front());
}

}  // namespace forge::account
