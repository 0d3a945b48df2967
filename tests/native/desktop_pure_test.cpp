// Pure pieces of the desktop integration: shortcut texts, monitor choice,
// autostart Exec quoting and the save dialog's extension completion.
// gtest first: Xlib's None and Status macros would break its declarations.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "lib/platform/autostart.h"
#include "lib/platform/dialog.h"
#include "lib/platform/global_shortcut.h"
#include "lib/platform/screen_queries.h"

using namespace brisklist::desktop;

TEST(Accelerator, ParsesTheShortcutTexts) {
  struct Case {
    const char* text;
    unsigned int modifiers;
    unsigned long keysym;
  } cases[] = {
      {"Ctrl+Shift+L", ControlMask | ShiftMask, XK_l},
      {"Ctrl+Alt+L", ControlMask | Mod1Mask, XK_l},
      {"control+shift+l", ControlMask | ShiftMask, XK_l},
      {"Super+F5", Mod4Mask, XK_F5},
  };
  for (const auto& c : cases) {
    auto r = parse_accelerator(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().modifiers, c.modifiers) << c.text;
    EXPECT_EQ(r.value().keysym, c.keysym) << c.text;
  }
  for (const char* bad : {"", "Ctrl+Hyper+L", "Ctrl+Shift+NoSuchKey"}) EXPECT_FALSE(parse_accelerator(bad).ok()) << bad;
}

TEST(NearestMonitor, PicksLargestOverlapThenClosest) {
  std::vector<PixelRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {-1280, -200, 0, 824}};
  struct Case {
    PixelRect window;
    size_t expected;
  } cases[] = {
      {{0, 0, 1920, 1080}, 0},         {{1800, 100, 2200, 500}, 1},  // more of it on the right monitor
      {{-500, 0, 100, 300}, 2},                                      // mostly on the left monitor
      {{5000, 0, 5100, 100}, 1},                                     // off every monitor: the closest
      {{-3000, -900, -2900, -800}, 2},
  };
  for (const auto& c : cases) {
    auto m = nearest_monitor(c.window, monitors);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, monitors[c.expected]) << c.window.left << "," << c.window.top;
  }
  EXPECT_FALSE(nearest_monitor({0, 0, 1, 1}, {}).has_value());
}

TEST(AutostartExec, QuotesArgumentsForDesktopEntries) {
  struct Case {
    const char* argument;
    const char* exec;
  } cases[] = {
      {"/usr/bin/brisklist", "/usr/bin/brisklist"}, {"/opt/my apps/brisklist", "\"/opt/my apps/brisklist\""},
      {"/opt/a\"b", "\"/opt/a\\\\\"b\""},  // \" inside quotes, then \ doubled by string escaping
      {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},     {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.exec) << c.argument;

  Autostart entry("brisklist", "素笺", "/opt/my apps/brisklist");
  EXPECT_NE(entry.desktop_entry().find("\nExec=\"/opt/my apps/brisklist\"\n"), std::string::npos);
  EXPECT_NE(entry.desktop_entry().find("\nName=素笺\n"), std::string::npos);
}

TEST(SaveDialog, CompletesABareNameWithTheFilterExtension) {
  FileFilter json{"JSON", {"json"}};
  FileFilter any{"所有文件", {"*"}};
  struct Case {
    const char* chosen;
    const FileFilter* filter;
    const char* answer;
  } cases[] = {
      {"/home/u/backup", &json, "/home/u/backup.json"},
      {"/home/u/backup.json", &json, "/home/u/backup.json"},
      {"/home/u/backup.txt", &json, "/home/u/backup.txt"},  // the user chose another extension
      {"/home/u/.hidden", &json, "/home/u/.hidden.json"},
      {"/home/u.d/backup", &json, "/home/u.d/backup.json"},  // a dot in the folder does not count
      {"/home/u/backup", &any, "/home/u/backup"},
      {"/home/u/backup", nullptr, "/home/u/backup"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_filter_extension(c.chosen, c.filter), c.answer) << c.chosen;
}

TEST(DialogOptions, ReadsThePageOptions) {
  auto r = parse_file_dialog_options(nlohmann::json::parse(
      R"({"title":"t","defaultPath":"brisklist-backup.json","filters":[{"name":"JSON","extensions":["json"]}],"multiple":null})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().title, "t");
  EXPECT_EQ(r.value().default_path, "brisklist-backup.json");
  ASSERT_EQ(r.value().filters.size(), 1u);
  EXPECT_EQ(r.value().filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_FALSE(r.value().multiple);
  EXPECT_FALSE(parse_file_dialog_options(nlohmann::json::parse(R"({"filters":[{"name":1}]})")).ok());
}

// GLib reads the config folder once per process: these tests share one, made for them.
class AutostartEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("XDG_CONFIG_HOME", tmpl, 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(tmpl); }
  static inline char tmpl[] = "/tmp/brisklist-xdg-XXXXXX";
};

TEST_F(AutostartEntry, AppearsAndGoes) {
  Autostart entry("brisklist", "素笺", "/opt/my apps/brisklist");
  const std::string file = std::string(tmpl) + "/autostart/brisklist.desktop";
  ASSERT_EQ(entry.entry_path(), file);

  ASSERT_TRUE(entry.is_enabled().ok());
  EXPECT_FALSE(entry.is_enabled().value());
  ASSERT_TRUE(entry.enable().ok());  // creates the autostart folder too
  EXPECT_TRUE(entry.is_enabled().value());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, entry.desktop_entry());
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);

  ASSERT_TRUE(entry.enable().ok());  // enabling twice is fine

  // Both windows may switch it on at once: every call succeeds and only the entry remains.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        if (!entry.enable().ok()) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::string(tmpl) + "/autostart"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"brisklist.desktop"});
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  ASSERT_TRUE(entry.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(entry.is_enabled().value());
  EXPECT_TRUE(entry.disable().ok());  // so is disabling twice
}

std::string read_text(const std::string& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The entry marks a start at login with its own argument; one that an older version
// wrote (the program's path alone) gets it when the program starts, and keeps
// whatever else it says, a desktop's "off" included.
TEST_F(AutostartEntry, AnOlderEntryGetsTheLoginArgument) {
  Autostart entry("brisklist-login", "素笺", "/opt/my apps/brisklist", {"--login-start"});
  EXPECT_NE(entry.desktop_entry().find("\nExec=\"/opt/my apps/brisklist\" --login-start\n"), std::string::npos);
  const std::string file = entry.entry_path();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  const std::string head = "[Desktop Entry]\nType=Application\nName=素笺\n";
  struct Case {
    const char* what;
    std::string written;  // nothing: no entry
    bool rewritten;
    std::string after;  // the entry afterwards
    bool enabled;
  } cases[] = {
      {"an older entry", head + "Exec=\"/opt/my apps/brisklist\"\nX-GNOME-Autostart-enabled=true\n", true,
       head + "Exec=\"/opt/my apps/brisklist\" --login-start\nX-GNOME-Autostart-enabled=true\n", true},
      {"an older entry the desktop turned off", head + "Exec=/usr/bin/brisklist\nHidden=true\n", true,
       head + "Exec=/usr/bin/brisklist --login-start\nHidden=true\n", false},
      {"turned off the GNOME way", head + "Exec=/usr/bin/brisklist --login-start\nX-GNOME-Autostart-enabled=false\n",
       false, head + "Exec=/usr/bin/brisklist --login-start\nX-GNOME-Autostart-enabled=false\n", false},
      {"this version's entry", entry.desktop_entry(), false, entry.desktop_entry(), true},
      {"a command of the user's own", head + "Exec=sh -c \"sleep 5; brisklist\"\n", false,
       head + "Exec=sh -c \"sleep 5; brisklist\"\n", true},
      {"not a desktop entry", "junk without a group\n", false, "junk without a group\n", true},
      {"no entry", "", false, "", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    if (!c.written.empty()) std::ofstream(file) << c.written;
    auto rewritten = entry.update_older_entry();
    ASSERT_TRUE(rewritten.ok()) << c.what;
    EXPECT_EQ(rewritten.value(), c.rewritten) << c.what;
    EXPECT_EQ(std::filesystem::exists(file), !c.after.empty()) << c.what;
    if (!c.after.empty()) EXPECT_EQ(read_text(file), c.after) << c.what;
    EXPECT_EQ(entry.is_enabled().value(), c.enabled) << c.what;
  }
  ASSERT_TRUE(entry.enable().ok());  // switched on again from the settings: on, whatever was there
  EXPECT_TRUE(entry.is_enabled().value());
  EXPECT_TRUE(entry.disable().ok());
}
