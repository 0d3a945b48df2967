// The internal origin <scheme>://app: every request is answered from the embedded
// asset table, with Content-Type inside the header set (WebKit ignores a separately
// set content type once headers are given) and the policy on HTML pages.
#include <libsoup/soup.h>

#include <cstring>

#include "shell/assets.h"
#include "shell/gtk_app.h"

namespace shell {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the ShellConfig given at registration, which is not copied there.
  const auto& config = *static_cast<const ShellConfig*>(data);
  const std::string prefix = config.origin() + "/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only URIs that start with the origin followed by "/" are served; the same scheme with any
  // other host fails as "unknown host".
  if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::optional<ServedAsset> served;
  // A throw from serve_asset becomes a failed request carrying its message, so no exception leaves
  // this C callback.
  try {
    served = serve_asset(config, webkit_uri_scheme_request_get_path(request));
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes stay with their vector until WebKit has read them.
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(served->body));
  // Data pointer and size are read before release() gives up the vector, since the GBytes points
  // straight into it.
  const auto* bytes_data = body->data();
  const auto size = body->size();
  // The free function receives the released vector and deletes it by wrapping it in a unique_ptr
  // again.
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_data, size, [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p)); },
      body.release());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  // Only assets for which serve_asset returns a policy carry this header.
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The references created in this function are dropped once the response has been handed over.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const ShellConfig& config) {
  // No destroy notify is given and the pointer is kept, so config must outlive the context.
  webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), on_request,
                                         const_cast<ShellConfig*>(&config), nullptr);
}

}  // namespace shell
