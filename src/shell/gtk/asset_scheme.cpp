// The internal origin <scheme>://app: every request is answered from the embedded
// asset table, with Content-Type inside the header set (WebKit ignores a separately
// set content type once headers are given) and the policy on HTML pages.
#include <libsoup/soup.h>

#include <cstring>

#include "shell/assets.h"
#include "shell/bridge_script.h"
#include "shell/glib_ptr.h"
#include "shell/gtk_app.h"

namespace shell {
namespace {

constexpr unsigned kHttpOk = 200;

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  const ShellConfig& config = app.config();
  const std::string prefix = config.origin() + "/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "";
  if (path.substr(0, kChannelPath.size()) == kChannelPath) {
    app.serve_channel(request, path.substr(kChannelPath.size()));
    return;
  }
  std::optional<ServedAsset> served;
  try {
    served = serve_asset(config, path);
  } catch (const std::exception& e) {
    finish_with_error(request, G_IO_ERROR_FAILED, e.what());
    return;
  }
  if (!served) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  // The bytes stay with their vector until WebKit has read them.
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(served->body));
  const auto* bytes_data = body->data();
  const auto size = body->size();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      bytes_data, size,
      [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p)); },
      body.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), kHttpOk, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, GtkApp& app) {
  webkit_web_context_register_uri_scheme(context, app.config().scheme.c_str(), on_request, &app, nullptr);
}

}  // namespace shell
