// The bridge's way with large texts (bridge_script.h): request bodies the pages
// post through the asset scheme ahead of the message that names them, and replies
// they ask for part by part. A script message's text is converted and copied on
// the main thread in one piece (10 to 40 ms per MiB measured); a posted body is
// read and parsed on the reader thread instead, and a long reply crosses in parts
// of at most kInlineReplyBytes, the main loop turning between them.
//
// What is kept belongs to one page: the request for it must come from the same
// web view, showing our own origin, in the same page load, and name an id only
// that page was told. Kept texts live a minute without use and go with their page
// (GtkApp::page_loaded, window_destroyed).
#include <libsoup/soup.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/bridge_script.h"
#include "shell/error.h"
#include "shell/glib_ptr.h"
#include "shell/gtk_app.h"

namespace shell {
namespace {

constexpr unsigned kOk = 200, kBadRequest = 400, kForbidden = 403, kNotFound = 404, kWrongMethod = 405, kTooLarge = 413;

// How long the channel keeps a text nobody asks for: the bridge asks at once, so
// only a page that went or a hostile one leaves one behind.
constexpr auto kHeldLifetime = std::chrono::seconds(60);
constexpr guint kHeldSweepSeconds = 5;

// The longest request body the channel reads. The pages' largest requests are a
// backup's pieces and a row of pictures, which the database takes up to 32 MiB
// (SqlBounds); a body past this is refused as its bytes arrive, before more of it
// is kept.
constexpr std::size_t kMaxChannelRequestBytes = std::size_t(128) << 20;

std::string_view text_of(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data, size};
}

// Answers with `body`, handed to WebKit without a copy.
void respond(WebKitURISchemeRequest* request, unsigned status, std::string body, const char* content_type) {
  auto owned = std::make_unique<std::string>(std::move(body));
  const std::string& text = *owned;
  GBytesPtr bytes(g_bytes_new_with_free_func(
      text.data(), text.size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The bridge turns the body back into an Error with its kind (refusal_text).
void refuse(WebKitURISchemeRequest* request, unsigned status, const Error& error) {
  respond(request, status, refusal_text(error), "application/json");
}

struct BodyText {
  std::string text;
  bool too_long = false;
  std::optional<std::string> failure;
};

// Reads a request's body, at most `max` bytes of it: a longer one is left unread.
// Blocking: on the reader thread.
BodyText read_body(GInputStream* body, std::size_t max) {
  BodyText read;
  if (!body) return read;
  constexpr std::size_t kChunk = std::size_t(1) << 20;
  for (;;) {
    if (read.text.size() > max) {
      read.too_long = true;
      read.text = std::string();
      return read;
    }
    const std::size_t at = read.text.size();
    // Room for one more byte than allowed, so a body of exactly `max` is told from a longer one.
    const std::size_t room = std::min(kChunk, max + 1 - at);
    read.text.resize(at + room);
    GError* raw = nullptr;
    const gssize got = g_input_stream_read(body, read.text.data() + at, room, nullptr, &raw);
    GErrorPtr error(raw);
    if (got < 0) {
      read.failure = error ? error->message : "the request's body could not be read";
      return read;
    }
    read.text.resize(at + std::size_t(got));
    if (got == 0) return read;
  }
}

}  // namespace

void GtkApp::take_message(GtkShellWindow& window, const PageKey& page, JSCValue* message, Reply reply,
                          PageOrigin origin) {
  if (jsc_value_is_string(message)) {
    // The bridge sends nothing longer: one that is would cost the main thread its
    // conversion (15 s for 512 MiB) before any test could refuse it.
    if (text_length(message) > double(kInlineRequestChars)) {
      reply.error(fail("invalid request: a text longer than " + std::to_string(kInlineRequestChars) +
                           " characters goes through the bridge's channel",
                       ErrorKind::InvalidRequest));
      return;
    }
    // The text as UTF-8 bytes, converted here: the engine's values belong to this thread.
    GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
    handle_request(window, read_request(text_of(bytes.get())), std::move(reply), origin);
    return;
  }
  // {request: <id>}: a request this page's bridge posted ahead through the channel;
  // {reply: <id>}: the next part of a reply kept for this page.
  std::string id, kind;
  if (jsc_value_is_object(message) && !jsc_value_is_array(message)) {
    for (const char* key : {"request", "reply"}) {
      GObjectPtr<JSCValue> named(jsc_value_object_get_property(message, key));
      if (!named || !jsc_value_is_string(named.get())) continue;
      GCharPtr raw(jsc_value_to_string(named.get()));
      if (raw) id = raw.get();
      kind = key;
      break;
    }
  }
  if (id.empty()) {
    handle_request(window, read_request({}), std::move(reply), origin);
    return;
  }
  if (kind == "reply") {
    // Answered in a later turn of the loop, as a worker's reply is: the parts that
    // many pending replies ask for together come in one batch of messages, and
    // each costs the main thread a copy into the engine and out to the page (some
    // ms a part); posted, they share the loop's turns with input and drawing.
    post([this, id = std::move(id), page, reply = std::move(reply)]() mutable {
      std::shared_ptr<HeldReply> held = held_replies_->find(id, page);
      if (!held || held->given >= held->ends.size()) {
        reply.error(fail("reply " + id + " is not open", ErrorKind::Ended));
        return;
      }
      const std::size_t from = held->given == 0 ? 0 : held->ends[held->given - 1];
      const std::size_t to = held->ends[held->given++];
      if (held->given == held->ends.size()) held_replies_->take(id, page);
      reply.ok_text(held->text.substr(from, to - from));
    });
    return;
  }
  std::shared_ptr<Result<PageRequest>> held = held_requests_->take(id, page);
  if (!held) {
    reply.error(fail("request " + id + " is not open", ErrorKind::Ended));
    return;
  }
  handle_request(window, std::move(*held), std::move(reply), origin);
}

GtkShellWindow* GtkApp::window_of_view(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& [label, w] : windows_) {
    if (w->web_view() == view) return w.get();
  }
  return nullptr;
}

double GtkApp::text_length(JSCValue* text) {
  JSCContext* context = jsc_value_get_context(text);
  if (!length_of_ || length_context_.get() != context) {
    length_context_ = ref_object(context);
    length_of_.reset(jsc_context_evaluate(context, "(function (s) { return s.length; })", -1));
  }
  if (!length_of_ || !jsc_value_is_function(length_of_.get())) return 0;
  GObjectPtr<JSCValue> length(jsc_value_function_call(length_of_.get(), JSC_TYPE_VALUE, text, G_TYPE_NONE));
  return length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
}

void GtkApp::serve_channel(WebKitURISchemeRequest* request, std::string_view rest) {
  GtkShellWindow* window = window_of_view(webkit_uri_scheme_request_get_web_view(request));
  // Only a view of ours that shows our own origin: the channel is part of the bridge.
  if (!window || window->page_origin() != PageOrigin::Ours) {
    refuse(
        request, kForbidden,
        fail("the bridge's channel is not allowed: the page is not from " + config_.origin(), ErrorKind::NotAllowed));
    return;
  }
  const PageKey page{window->label(), window->page_load()};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool is_post = method && std::string_view(method) == "POST";

  if (rest == "request") {
    if (!is_post) {
      refuse(request, kWrongMethod, fail("the bridge's channel takes a request as a POST body"));
      return;
    }
    if (!reader_) reader_ = std::make_unique<WorkerPool>(1);
    auto body =
        std::shared_ptr<GInputStream>(webkit_uri_scheme_request_get_http_body(request), FreeWith<g_object_unref>());
    auto held = std::shared_ptr<WebKitURISchemeRequest>(ref_object(request).release(), FreeWith<g_object_unref>());
    auto requests = held_requests_;
    reader_->submit([this, body, held, requests, page] {
      BodyText read = read_body(body.get(), kMaxChannelRequestBytes);
      std::optional<Result<PageRequest>> parsed;
      if (!read.too_long && !read.failure) parsed = read_request(read.text);
      read.text = std::string();
      // The answer and the scheme request are the main thread's; the app outlives the
      // reader, which it stops before it goes.
      post([this, held, requests, page, read = std::move(read), parsed = std::move(parsed)]() mutable {
        if (read.too_long) {
          refuse(held.get(), kTooLarge,
                 fail("a request longer than " + std::to_string(kMaxChannelRequestBytes) + " bytes"));
        } else if (read.failure) {
          refuse(held.get(), kBadRequest, fail(*read.failure));
        } else {
          const std::string id = requests->add(page, std::make_shared<Result<PageRequest>>(std::move(*parsed)));
          sweep_held_soon();
          respond(held.get(), kOk, id, "text/plain; charset=utf-8");
        }
      });
    });
    return;
  }

  refuse(request, kNotFound, fail("not found"));
}

Result<std::pair<std::string, std::size_t>> GtkApp::hold_reply(const PageKey& page, std::string text) {
  // Replies left unfetched past their lifetime go first.
  held_replies_->sweep();
  if (text.size() > kMaxHeldReplyBytes - std::min(kMaxHeldReplyBytes, held_reply_bytes_->load())) {
    return fail("the replies waiting to be fetched would pass " + std::to_string(kMaxHeldReplyBytes) + " bytes");
  }
  auto held = std::make_shared<HeldReply>(std::move(text), held_reply_bytes_);
  const std::string& kept = held->text;
  // Parts end where a character ends (a reply is ASCII, but no part may cut one).
  for (std::size_t at = 0; at < kept.size();) {
    std::size_t end = std::min(kept.size(), at + kInlineReplyBytes);
    while (end < kept.size() && end > at + 1 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    held->ends.push_back(end);
    at = end;
  }
  const std::size_t parts = held->ends.size();
  std::string id = held_replies_->add(page, std::move(held));
  sweep_held_soon();
  return std::pair{std::move(id), parts};
}

void GtkApp::sweep_held_soon() {
  if (held_sweep_source_) return;
  held_sweep_source_ = g_timeout_add_seconds(
      kHeldSweepSeconds,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        const bool any = app->held_requests_->sweep() + app->held_replies_->sweep() > 0;
        if (any) return G_SOURCE_CONTINUE;
        app->held_sweep_source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

std::shared_ptr<PageScoped<Result<PageRequest>>> make_held_requests() {
  return std::make_shared<PageScoped<Result<PageRequest>>>(kHeldLifetime);
}

std::shared_ptr<PageScoped<HeldReply>> make_held_replies() {
  return std::make_shared<PageScoped<HeldReply>>(kHeldLifetime);
}

}  // namespace shell
