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

TEST(AutostartEntry, AppearsAndGoes) {
  // The config folder is read once per process; this is the only test that asks.
  char tmpl[] = "/tmp/brisklist-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("XDG_CONFIG_HOME", tmpl, 1);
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
  std::filesystem::remove_all(tmpl);
}
