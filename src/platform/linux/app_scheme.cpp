/*
 * Answers each request of the app scheme inside WebKit. A URI outside the app origin is refused,
 * the path goes to the serve callback, and the result becomes a 200 response with its content
 * type, the CORS header and, when given, a security policy. The callback is moved to the heap once
 * at registration, passed to every request as user data, and deleted through the destroy function
 * given with it.
 */
#include "platform/linux/app_scheme.hpp"

#include <string>

#include "platform/app_origin.hpp"

namespace forge::platform {

namespace {

using Serve = decltype(AppConfig::serve);

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& serve = *static_cast<Serve*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_url(uri)) return fail(request, G_IO_ERROR_PERMISSION_DENIED, "Unbekannter Ursprung");
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Without a serve callback every request fails with this text; an exception from the callback
  // also becomes failure text, so none leaves the GLib callback.
  std::expected<AssetResponse, std::string> answer = std::unexpected(std::string("Keine Seiten vorhanden"));
  if (serve) {
    try {
      // An empty or missing path is served as the root "/".
      answer = serve(path && *path ? path : "/");
    } catch (const std::exception& e) {
      answer = std::unexpected(std::string(e.what()));
    }
  }
  if (!answer) return fail(request, G_IO_ERROR_NOT_FOUND, answer.error());

  // g_bytes_new copies the body, so the stream does not depend on answer once this function
  // returns.
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  if (answer->csp) soup_message_headers_append(headers, "Content-Security-Policy", answer->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped here; the objects stay alive as long as WebKit
  // still holds references to them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, Serve serve) {
  const std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, new Serve(std::move(serve)),
      [](gpointer data) { delete static_cast<Serve*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace forge::platform
