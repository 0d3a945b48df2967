// A page's file input opens our chooser, not the web view's own: the program's
// title, the input's accept as its one filter, and what is chosen reaches the page.
// (The desktop tests cannot show this: a view under WebDriver hands its file inputs
// to the driver instead.)
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop_x11_support.h"
#include "lib/facilities.h"
#include "shell/glib_ptr.h"

using namespace x11_test;

namespace {

// The visible file chooser of this process, once there is one.
GtkFileChooserDialog* find_chooser() {
  GtkFileChooserDialog* found = nullptr;
  pump_until([&] {
    shell::GListPtr tops(gtk_window_list_toplevels());
    for (GList* it = tops.get(); it; it = it->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
        found = GTK_FILE_CHOOSER_DIALOG(it->data);
    return found != nullptr;
  });
  return found;
}

// A shown page with one file input of this accept, whose page notes the name of
// each file chosen in `window.chosen`.
class FileInputPage {
 public:
  explicit FileInputPage(const std::string& accept) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    brisklist::desktop::take_file_choosers(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    const std::string html = "<input type=file accept=\"" + accept +
                             "\" onchange=\"window.chosen = [...this.files].map((f) => f.name).join()\">";
    webkit_web_view_load_html(view_, html.c_str(), "http://127.0.0.1/");
    gtk_widget_show_all(window_);
    if (!pump_until([this] { return loaded_; })) throw std::runtime_error("the page did not load");
  }
  ~FileInputPage() {
    webkit_web_view_terminate_web_process(view_);
    gtk_widget_destroy(window_);
  }

  // Runs a script in the page (as the user's own action, so the input may open) and
  // answers with its value as text.
  std::string run(const std::string& script) {
    std::optional<std::string> text;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer out) {
          shell::GObjectPtr<JSCValue> value(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
          shell::GCharPtr raw(value ? jsc_value_to_string(value.get()) : nullptr);
          *static_cast<std::optional<std::string>*>(out) = raw ? raw.get() : "";
        },
        &text);
    pump_until([&text] { return text.has_value(); });
    return text.value_or("");
  }

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};

// A folder with a picture and a text file in it.
struct Files {
  std::string folder, picture, text;
  Files() {
    char tmpl[] = "/tmp/brisklist-input-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = tmpl;
    picture = folder + "/dot.png";
    text = folder + "/notes.txt";
    std::ofstream(picture) << "\x89PNG\r\n\x1a\n";
    std::ofstream(text) << "notes";
  }
  ~Files() { std::filesystem::remove_all(folder); }
};

bool filter_takes(GtkFileFilter* filter, const std::string& path, const char* mime_type) {
  GtkFileFilterInfo info{};
  info.contains =
      GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
  info.filename = path.c_str();
  const std::string name = std::filesystem::path(path).filename().string();
  info.display_name = name.c_str();
  info.mime_type = mime_type;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FileInput, AnImageInputOpensOurChooserWhoseChoiceReachesThePage) {
  Files files;
  FileInputPage page("image/*");
  page.run("document.querySelector('input').click(); 'opened'");
  GtkFileChooserDialog* dialog = find_chooser();
  ASSERT_NE(dialog, nullptr) << "no chooser opened";
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择图片");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  shell::GlibPtr<GSList, g_slist_free> filters(gtk_file_chooser_list_filters(chooser));
  ASSERT_EQ(g_slist_length(filters.get()), 1u);
  auto* filter = GTK_FILE_FILTER(filters->data);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "图片");
  EXPECT_TRUE(filter_takes(filter, files.picture, "image/png"));
  EXPECT_FALSE(filter_takes(filter, files.text, "text/plain"));

  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, files.picture.c_str()));
  pump_until([&] {
    shell::GCharPtr selected(gtk_file_chooser_get_filename(chooser));
    return selected && files.picture == selected.get();
  });
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(pump_until([&] { return page.run("String(window.chosen)") == "dot.png"; }))
      << page.run("String(window.chosen)");
}

TEST(FileInput, ACancelledChooserChoosesNothingAndTheInputOpensAgain) {
  FileInputPage page("image/*");
  for (int round = 0; round < 2; ++round) {
    page.run("document.querySelector('input').click(); 'opened'");
    GtkFileChooserDialog* dialog = find_chooser();
    ASSERT_NE(dialog, nullptr) << "no chooser opened in round " << round;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([] {
      shell::GListPtr tops(gtk_window_list_toplevels());
      for (GList* it = tops.get(); it; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) return false;
      return true;
    }));
  }
  EXPECT_EQ(page.run("String(window.chosen)"), "undefined");
}

}  // namespace
