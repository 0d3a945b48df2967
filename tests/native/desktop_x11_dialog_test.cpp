// The file dialogs, driven as a user would: the offered name, the completed
// extension, the question before replacing, and cancelling.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/platform/dialog.h"

#include "desktop_x11_support.h"

using namespace brisklist::desktop;
using namespace x11_test;

namespace {

// The open file chooser of this process, once it is on screen.
GtkFileChooser* find_chooser() {
  GtkFileChooser* found = nullptr;
  pump_until([&] {
    shell::GListPtr tops(gtk_window_list_toplevels());
    for (GList* it = tops.get(); it; it = it->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
        found = GTK_FILE_CHOOSER(it->data);
    return found != nullptr;
  });
  return found;
}

// The open file chooser, once it shows `folder`; null when none does.
GtkFileChooser* find_chooser_in(const std::string& folder) {
  GtkFileChooser* chooser = find_chooser();
  const bool there = chooser && pump_until([&] {
                       shell::GCharPtr current(gtk_file_chooser_get_current_folder(chooser));
                       return current && current.get() == folder;
                     });
  return there ? chooser : nullptr;
}

// A folder holding one file, old.json, and save options offering x.json in it.
struct FolderWithAFile {
  std::string folder;
  std::string existing;
  FileDialogOptions options;

  FolderWithAFile() {
    char tmpl[] = "/tmp/brisklist-dialog-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = tmpl;
    existing = folder + "/old.json";
    std::ofstream(existing) << "keep";
    options.default_path = folder + "/x.json";
    options.filters = {{"JSON", {"json"}}};
  }
  ~FolderWithAFile() { std::filesystem::remove_all(folder); }
};

// Answers every question (a message dialog) shown while it lives with `reply`, from
// a timer inside the question's own loop, and counts them.
class QuestionAnswerer {
 public:
  explicit QuestionAnswerer(int reply) : reply_(reply) { timer_ = g_timeout_add(50, answer, this); }
  ~QuestionAnswerer() { g_source_remove(timer_); }
  QuestionAnswerer(const QuestionAnswerer&) = delete;
  QuestionAnswerer& operator=(const QuestionAnswerer&) = delete;
  int questions() const { return questions_; }

 private:
  static gboolean answer(gpointer data) {
    auto* self = static_cast<QuestionAnswerer*>(data);
    shell::GListPtr tops(gtk_window_list_toplevels());
    for (GList* it = tops.get(); it; it = it->next)
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        self->questions_++;
        gtk_dialog_response(GTK_DIALOG(it->data), self->reply_);
      }
    return G_SOURCE_CONTINUE;
  }
  int reply_;
  int questions_ = 0;
  guint timer_ = 0;
};

TEST(DialogTest, SaveCompletesABareNameAndCancelAnswersNull) {
  char tmpl[] = "/tmp/brisklist-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  FileDialogOptions options;
  options.default_path = std::string(tmpl) + "/brisklist-backup-20260101.json";
  options.filters = {{"JSON", {"json"}}};

  struct Case {
    const char* typed;  // nullptr: cancel
    nlohmann::json answer;
  } cases[] = {
      {"mine", std::string(tmpl) + "/mine.json"},
      {"mine.JSON", std::string(tmpl) + "/mine.JSON"},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::optional<shell::Result<nlohmann::json>> answer;
    show_save_dialog(nullptr, options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
    // The chooser answers only once it has read the folder it opened in.
    GtkFileChooser* chooser = find_chooser_in(tmpl);
    ASSERT_NE(chooser, nullptr);
    shell::GCharPtr current(gtk_file_chooser_get_current_name(chooser));
    EXPECT_STREQ(current.get(), "brisklist-backup-20260101.json");  // the page's name is offered
    if (c.typed) gtk_file_chooser_set_current_name(chooser, c.typed);
    // The button, as a user would: the chooser checks the typed name before it answers.
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), c.typed ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL)));
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value(), c.answer);
  }
  std::filesystem::remove_all(tmpl);
}

TEST(DialogTest, CompletedNameOfAnExistingFileAsksBeforeReplacing) {
  FolderWithAFile dir;
  for (int reply : {GTK_RESPONSE_NO, GTK_RESPONSE_YES}) {
    std::optional<shell::Result<nlohmann::json>> answer;
    show_save_dialog(nullptr, dir.options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
    GtkFileChooser* chooser = find_chooser_in(dir.folder);
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_current_name(chooser, "old");
    QuestionAnswerer answerer(reply);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value(), reply == GTK_RESPONSE_YES ? nlohmann::json(dir.existing) : nlohmann::json(nullptr));
  }
}

// The chooser checks the name in its entry while the entry may complete it inline
// ("old" to "old.json"), and then answers the completed name: an existing file it
// never asked about. A file it did ask about is not asked about again.
TEST(DialogTest, AnExistingFileIsAskedAboutOnceWhoeverAsks) {
  FolderWithAFile dir;
  struct Case {
    bool completed_while_checking;  // else typed whole, and the chooser asks
    int reply;
    nlohmann::json answer;
  };
  for (const Case& c : {Case{true, GTK_RESPONSE_NO, nullptr}, Case{true, GTK_RESPONSE_YES, dir.existing},
                        Case{false, GTK_RESPONSE_ACCEPT, dir.existing}}) {
    SCOPED_TRACE(testing::Message() << "completed while checking: " << c.completed_while_checking << ", reply "
                                    << c.reply);
    std::optional<shell::Result<nlohmann::json>> answer;
    show_save_dialog(nullptr, dir.options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
    GtkFileChooser* chooser = find_chooser_in(dir.folder);
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_current_name(chooser, c.completed_while_checking ? "old" : "old.json");
    QuestionAnswerer answerer(c.reply);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    // The check of the name runs on: the completion lands before it ends.
    if (c.completed_while_checking) gtk_file_chooser_set_current_name(chooser, "old.json");
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); })) << answerer.questions() << " questions";
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value(), c.answer);
    EXPECT_EQ(answerer.questions(), 1);
  }
}

TEST(DialogTest, OpenAnswersTheChosenFile) {
  char tmpl[] = "/tmp/brisklist-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/backup.json";
  std::ofstream(file) << "{}";
  FileDialogOptions options;
  options.filters = {{"JSON", {"json"}}};
  std::optional<shell::Result<nlohmann::json>> answer;
  show_open_dialog(nullptr, options, [&](shell::Result<nlohmann::json> r) { answer = std::move(r); });
  GtkFileChooser* chooser = find_chooser();
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, file.c_str()));
  pump_until([&] {
    shell::GCharPtr selected(gtk_file_chooser_get_filename(chooser));
    return selected && file == selected.get();
  });
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->ok());
  EXPECT_EQ(answer->value(), file);
  std::filesystem::remove_all(tmpl);
}

}  // namespace
