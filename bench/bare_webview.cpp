// The reference for the desktop program's start: the least a WebKitGTK program does
// to show a page. One window, one web view on a tiny inline page whose only script
// posts its navigation start and the moment it ran. Milestones go to stderr in the
// program's start-up trace format ("startup-trace <epoch ms> <milestone>"), so the
// benchmark reads both programs alike; the program ends once the script has run,
// or with --stay keeps its window up until it is ended (the memory reference).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

double now_epoch_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void mark_at(double epoch_ms, const char* milestone) {
  std::fprintf(stderr, "startup-trace %.3f %s\n", epoch_ms, milestone);
  std::fflush(stderr);
}

constexpr char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body><p>bare</p>
<script>
  window.webkit.messageHandlers.bare.postMessage(
    performance.timeOrigin.toFixed(3) + ' ' + (performance.timeOrigin + performance.now()).toFixed(3));
</script>
</body></html>
)HTML";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer stay) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  double navigation = 0, script = 0;
  if (text && std::sscanf(text, "%lf %lf", &navigation, &script) == 2) {
    mark_at(navigation, "page: navigation start");
    mark_at(script, "page: first script");
  }
  g_free(text);
  if (!GPOINTER_TO_INT(stay)) gtk_main_quit();
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  mark_at(now_epoch_ms(), "window shown");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  mark_at(now_epoch_ms(), "main entered");
  gtk_init(&argc, &argv);
  mark_at(now_epoch_ms(), "gtk initialised");
  const bool stay = argc > 1 && std::string(argv[1]) == "--stay";
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), GINT_TO_POINTER(stay));
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  mark_at(now_epoch_ms(), "load asked");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
