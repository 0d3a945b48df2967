// The setup hook, the window rules and the command dispatcher against a
// recording shell: what each page request, click, key and close does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>

#include "desktop_fake_shell.h"
#include "lib/commands.h"
#include "lib/database_bounds.h"
#include "lib/drawer_watch.h"
#include "lib/platform/backup_files.h"
#include "lib/setup.h"
#include "lib/tray_menu.h"
#include "shell/file_descriptor.h"
#include "shell/sql_pool.h"
#include "shell/window_state.h"
#include "temp_folder.h"

using fake::Json;
using fake::Sent;

namespace {

struct Answer {
  bool handled = false;
  bool ok = false;
  std::string text;
};

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = std::make_shared<fake::Platform>();
    platform->grants = "Ctrl+Shift+L";
    app.state().manage<brisklist::DesktopPlatform>(platform);
    brisklist::register_commands(commands);
  }

  void start() { brisklist::setup_app(app); }

  Answer call(const std::string& name, const Json& args, const std::string& label = "drawer", std::uint64_t load = 0) {
    Answer answer;
    shell::Invocation inv{app, label, load};
    answer.handled = commands.dispatch(inv, name, args, shell::Reply([&](shell::Result<std::string> r) {
                                         answer.ok = r.ok();
                                         answer.text = r.ok() ? r.value() : r.error();
                                       }));
    return answer;
  }

  fake::App app;
  std::shared_ptr<fake::Platform> platform;
  shell::CommandRegistry commands;
};

TEST_F(RulesTest, SetupCreatesTheHiddenQuickPanelShortcutAndTray) {
  start();
  fake::Window* drawer = app.drawer();
  ASSERT_NE(drawer, nullptr);
  const auto& o = drawer->options;
  EXPECT_EQ(o.url, "index.html?view=drawer");
  EXPECT_EQ(o.title, "素笺快捷面板");
  EXPECT_FALSE(drawer->visible);
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.fit_work_area);  // docked mostly beyond the work area's edge by its page
  EXPECT_FALSE(o.focus);
  EXPECT_TRUE(o.wait_to_load);

  EXPECT_EQ(platform->shortcut_texts, (std::vector<std::string>{"Ctrl+Shift+L", "Ctrl+Alt+L"}));

  ASSERT_NE(platform->tray, nullptr);
  const auto& tray = platform->tray->settings;
  EXPECT_EQ(tray.id, "brisklist-tray");
  EXPECT_EQ(tray.tooltip, "素笺 - 点击打开主窗口，右键更多");
  EXPECT_NE(tray.icon, nullptr);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : tray.entries) entries.emplace_back(e.id, e.text);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"bl-drawer", "显示抽屉"}, {"bl-show", "打开主窗口"}, {"bl-quit", "退出素笺"}}));
  EXPECT_NE(app.state().get<brisklist::DrawerTrayItem>(), nullptr);
  EXPECT_TRUE(platform->following_scheme);
  EXPECT_TRUE(app.sent.empty());  // nothing shows the quick panel from the native side
}

TEST_F(RulesTest, SetupGoesOnWithoutShortcutButNotWithoutTray) {
  platform->grants.reset();  // both combinations held elsewhere
  EXPECT_NO_THROW(start());

  fake::App no_icon;
  no_icon.cfg.icon.reset();
  no_icon.state().manage<brisklist::DesktopPlatform>(std::make_shared<fake::Platform>());
  try {
    brisklist::setup_app(no_icon);
    FAIL() << "expected the start to be abandoned";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "no default icon");
  }

  fake::App broken_tray;
  auto failing = std::make_shared<fake::Platform>();
  failing->fail_tray = true;
  broken_tray.state().manage<brisklist::DesktopPlatform>(failing);
  EXPECT_THROW(brisklist::setup_app(broken_tray), std::exception);
}

TEST_F(RulesTest, HiddenMainWindowIsShownOnlyWhenNoTrayCanBringItBack) {
  struct Case {
    bool tray_host;
    bool saved_visible;
    bool shown_after_start;
  } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}, {false, true, true}};
  for (const auto& c : cases) {
    fake::App a;
    auto p = std::make_shared<fake::Platform>();
    p->tray_host = c.tray_host;
    a.state().manage<brisklist::DesktopPlatform>(p);
    a.main().visible = c.saved_visible;
    brisklist::setup_app(a);
    EXPECT_EQ(a.main().visible, c.shown_after_start) << c.tray_host << c.saved_visible;

    // A second launch never shows main while a tray exists.
    a.main().visible = false;
    a.sent.clear();
    brisklist::handle_second_instance(a, {"--x", "y"}, "/tmp");
    EXPECT_EQ(a.sent, (std::vector<Sent>{{"drawer", "drawer-show", nullptr}}));
    EXPECT_EQ(a.main().visible, !c.tray_host);
  }
}

// Whether a tray can be seen is answered by the desktop later; the start goes on
// meanwhile and the rule applies when the answer comes.
TEST_F(RulesTest, HiddenMainWindowWaitsForTheDesktopsAnswerAboutTheTray) {
  for (bool seen : {false, true}) {
    fake::App a;
    auto p = std::make_shared<fake::Platform>();
    p->tray_host = std::nullopt;
    a.state().manage<brisklist::DesktopPlatform>(p);
    a.main().visible = false;
    brisklist::setup_app(a);
    brisklist::handle_second_instance(a, {}, "/");
    EXPECT_FALSE(a.main().visible) << "nothing is known yet";
    p->tray->answer_visibility(seen);
    EXPECT_EQ(a.main().visible, !seen);
  }
}

// A start at login restores the main window's size and place but not its showing:
// the tray icon and the strip only, unless no tray could bring the window up.
TEST_F(RulesTest, ALoginStartKeepsTheMainWindowInTheTray) {
  struct Case {
    brisklist::StartKind start;
    bool tray_host;
    bool shown;
  } cases[] = {{brisklist::StartKind::AtLogin, true, false},
               {brisklist::StartKind::AtLogin, false, true},
               {brisklist::StartKind::Launched, true, true}};
  for (const auto& c : cases) {
    fake::App a;
    auto p = std::make_shared<fake::Platform>();
    p->tray_host = c.tray_host;
    a.state().manage<brisklist::DesktopPlatform>(p);
    // As the window-state facility left it: created hidden, shown only for a start that restores the showing.
    auto window_state = std::make_shared<shell::WindowStateFacility>(brisklist::restored_aspects(c.start),
                                                                     std::set<std::string>{"drawer"});
    a.state().manage(window_state);
    a.main().visible = false;
    window_state->restore(a.main(), brisklist::restored_aspects(c.start));
    brisklist::setup_app(a, c.start);
    EXPECT_EQ(a.main().visible, c.shown) << c.tray_host;
  }
}

TEST_F(RulesTest, CloseRequestsHideAndOnlyMainRestoresThePanel) {
  start();
  struct Case {
    const char* label;
    shell::WindowEventKind kind;
    bool hidden_and_kept;
    std::vector<Sent> sent;
  } cases[] = {
      {"main", shell::WindowEventKind::CloseRequested, true, {{"drawer", "drawer-restore", nullptr}}},
      {"drawer", shell::WindowEventKind::CloseRequested, true, {}},
      {"main", shell::WindowEventKind::Resized, false, {}},
      {"main", shell::WindowEventKind::Focused, false, {}},
  };
  for (const auto& c : cases) {
    auto* window = static_cast<fake::Window*>(app.window(c.label));
    window->visible = true;
    app.sent.clear();
    shell::WindowEvent event{c.kind, {}, {}};
    brisklist::handle_window_event(app, *window, event);
    EXPECT_EQ(event.close_prevented, c.hidden_and_kept) << c.label;
    EXPECT_EQ(window->visible, !c.hidden_and_kept) << c.label;
    EXPECT_EQ(app.sent, c.sent) << c.label;
  }
  EXPECT_TRUE(app.exits.empty());
}

// Without a tray nothing could show a hidden main window again or end the program:
// closing main quits (exit notices and all, as "退出素笺"). Whether a tray shows is
// asked at each close, so a tray that comes or goes later counts.
TEST_F(RulesTest, ClosingMainQuitsWhereNoTrayShows) {
  platform->tray_host = std::nullopt;  // the desktop has not answered yet
  start();
  struct Case {
    std::optional<bool> tray_shown;
    const char* label;
    std::vector<int> exits;
    bool hidden;
  } cases[] = {
      {std::nullopt, "main", {0}, false}, {false, "main", {0}, false}, {true, "main", {}, true},
      {false, "main", {0}, false},        {false, "drawer", {}, true},
  };
  for (const auto& c : cases) {
    platform->tray->can_be_seen = c.tray_shown;
    auto* window = static_cast<fake::Window*>(app.window(c.label));
    window->visible = true;
    app.exits.clear();
    app.sent.clear();
    shell::WindowEvent event{shell::WindowEventKind::CloseRequested, {}, {}};
    brisklist::handle_window_event(app, *window, event);
    const std::string name =
        std::string(c.label) + (c.tray_shown ? (*c.tray_shown ? " tray" : " no tray") : " unknown");
    EXPECT_TRUE(event.close_prevented) << name << ": the exit, not the close, ends the windows";
    EXPECT_EQ(app.exits, c.exits) << name;
    EXPECT_EQ(window->visible, !c.hidden) << name;
    EXPECT_EQ(app.sent.empty(), !(c.hidden && std::string(c.label) == "main")) << name;
  }
}

TEST_F(RulesTest, TrayMenuClicksAndShortcutKeys) {
  start();
  app.main().visible = false;
  app.main().minimized = true;
  auto& tray = *platform->tray;

  tray.activate_item("bl-drawer");
  tray.activate_item("no-such-item");
  brisklist::handle_tray_menu(app, "BL-SHOW");  // ids match exactly
  EXPECT_EQ(app.sent, (std::vector<Sent>{{"drawer", "drawer-show", nullptr}}));
  EXPECT_FALSE(app.main().visible);

  tray.left_click();
  EXPECT_TRUE(app.main().visible);
  EXPECT_FALSE(app.main().minimized);
  EXPECT_EQ(app.main().calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));

  app.main().visible = false;
  tray.activate_item("bl-show");
  EXPECT_TRUE(app.main().visible);

  app.sent.clear();
  platform->on_key(brisklist::desktop::KeyAction::Press);
  platform->on_key(brisklist::desktop::KeyAction::Release);
  EXPECT_EQ(app.sent, (std::vector<Sent>{{"drawer", "drawer-toggle", nullptr}}));

  EXPECT_TRUE(app.exits.empty());
  tray.activate_item("bl-quit");
  EXPECT_EQ(app.exits, std::vector<int>{0});
  platform->terminate();  // SIGTERM takes the same way out
  EXPECT_EQ(app.exits, (std::vector<int>{0, 0}));
}

TEST_F(RulesTest, ShowingMainGoesOnPastAFailingStep) {
  start();
  app.main().fail_show = true;
  app.main().visible = false;
  auto answer = call("open_main_with_todo", {{"id", "7"}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(app.main().calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_EQ(app.sent, (std::vector<Sent>{{"main", "jump-todo", "7"}}));
}

TEST_F(RulesTest, DispatchTable) {
  start();
  platform->cursor = {-1280, 45};
  platform->fullscreen = true;
  struct Case {
    const char* name;
    Json args;
    bool handled;
    bool ok;
    std::string text;
  } cases[] = {
      {"cursor_pos", Json::object(), true, true, "[-1280,45]"},
      {"foreground_fullscreen", Json::object(), true, true, "true"},
      {"Cursor_pos", Json::object(), false, false, ""},
      {"cursor_pos ", Json::object(), false, false, ""},
      {"webdav_Check", Json::object(), false, false, ""},
      {"backup_read_file", Json::object(), true, false,
       "invalid args `path` for command `backup_read_file`: missing required key path"},
      {"backup_write_file",
       {{"path", "/tmp/x.txt"}},
       true,
       false,
       "invalid args `contents` for command `backup_write_file`: missing required key contents"},
      {"backup_write_file", {{"path", "/tmp/x.txt"}, {"contents", ""}}, true, false, "备份文件必须以 .json 结尾"},
      {"backup_write_file",
       {{"path", "/no/such/folder/b.json"}, {"contents", "{}"}},
       true,
       false,
       "目标目录不存在：/no/such/folder/b.json"},
      {"backup_read_file", {{"path", "/no/such/folder/b.JSON"}}, true, false, "No such file or directory (os error 2)"},
      {"set_window_theme", {{"dark", "yes"}}, true, false, ""},
      {"set_drawer_tray_item", {{"enabled", 1}}, true, false, ""},
      // The WebDAV commands are routed to the transfer code with their own keys.
      {"webdav_upload",
       {{"base", "https://h/dav"}, {"username", ""}, {"password", ""}, {"file", "a.json"}},
       true,
       false,
       "invalid args `contents` for command `webdav_upload`: missing required key contents"},
      {"webdav_download",
       {{"base", "h/dav"}, {"username", "u"}, {"password", "p"}, {"file", "../a.json"}},
       true,
       false,
       "备份文件名不合法（须为不含路径的 .json 文件）"},
      {"webdav_check",
       {{"base", "no scheme"}, {"username", "u"}, {"password", "p"}},
       true,
       false,
       "无法连接：builder error"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.args);
    EXPECT_EQ(a.handled, c.handled) << c.name;
    if (!c.handled) continue;
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << a.text;
    if (!c.text.empty()) {
      EXPECT_EQ(a.text, c.text) << c.name;
    } else if (!c.ok) {
      EXPECT_NE(a.text.find("invalid args"), std::string::npos) << c.name << a.text;
    }
  }
}

// The quick panel's watch: the first answers at each arming, then only changes;
// the hot zone only while the panel's window is shown; nothing once stopped.
TEST_F(RulesTest, DrawerWatchTellsOnlyChanges) {
  start();
  app.drawer()->visible = true;
  platform->cursor = {900, 500};
  const Json zone = {{"left", 1917}, {"top", 498}, {"right", 1920}, {"bottom", 542}};
  const auto told = [&] {
    auto sent = std::move(app.sent);
    app.sent.clear();
    return sent;
  };
  const std::vector<Sent> first{{"drawer", "drawer-hot-zone", false}, {"drawer", "drawer-fullscreen", false}};
  ASSERT_TRUE(call("drawer_watch", zone).ok);
  EXPECT_EQ(told(), first);
  auto watch = app.state().get<brisklist::DrawerWatch>();
  ASSERT_TRUE(watch);
  watch->arm(brisklist::EdgeZone{1917, 498, 1920, 542}, false);  // the same, without timers
  EXPECT_EQ(told(), first);

  for (int i = 0; i < 3; ++i) {
    watch->hover_pass();
    watch->fullscreen_pass();
  }
  EXPECT_TRUE(told().empty());

  // Both corners of the zone count (bounds inclusive); one step outside does not.
  platform->cursor = {1917, 498};
  watch->hover_pass();
  platform->cursor = {1920, 542};
  watch->hover_pass();
  EXPECT_EQ(told(), (std::vector<Sent>{{"drawer", "drawer-hot-zone", true}}));
  platform->cursor = {1916, 542};
  watch->hover_pass();
  EXPECT_EQ(told(), (std::vector<Sent>{{"drawer", "drawer-hot-zone", false}}));

  platform->fullscreen = true;
  watch->fullscreen_pass();
  watch->fullscreen_pass();
  EXPECT_EQ(told(), (std::vector<Sent>{{"drawer", "drawer-fullscreen", true}}));

  // Hidden, the strip cannot be hovered: the cursor is not even asked.
  app.drawer()->visible = false;
  platform->cursor = {1919, 520};
  watch->hover_pass();
  EXPECT_TRUE(told().empty());

  // Armed again, the page hears how things are now, even what it heard before.
  app.drawer()->visible = true;
  watch->arm(brisklist::EdgeZone{1917, 498, 1920, 542}, false);
  EXPECT_EQ(told(), (std::vector<Sent>{{"drawer", "drawer-hot-zone", true}, {"drawer", "drawer-fullscreen", true}}));

  // Stopped by the page, it tells nothing.
  ASSERT_TRUE(call("drawer_watch", Json::object()).ok);
  EXPECT_FALSE(watch->armed());
  platform->cursor = {0, 0};
  platform->fullscreen = false;
  watch->hover_pass();
  watch->fullscreen_pass();
  EXPECT_TRUE(told().empty());

  auto partial = call("drawer_watch", {{"left", 1}, {"top", 2}});
  EXPECT_FALSE(partial.ok);
  EXPECT_NE(partial.text.find("invalid args"), std::string::npos) << partial.text;
}

TEST_F(RulesTest, OpenMainWithTodo) {
  start();
  struct Case {
    Json args;
    bool ok;
    bool shown;
    std::vector<Sent> sent;
  } cases[] = {
      {Json::object(), true, true, {}},
      {{{"id", nullptr}}, true, true, {}},
      {{{"id", "42"}}, true, true, {{"main", "jump-todo", "42"}}},
      {{{"id", 42}}, false, false, {}},  // refused before the window is touched
  };
  for (const auto& c : cases) {
    app.main().visible = false;
    app.sent.clear();
    auto a = call("open_main_with_todo", c.args);
    EXPECT_EQ(a.ok, c.ok) << c.args.dump();
    if (a.ok) {
      EXPECT_EQ(a.text, "null");
    }
    EXPECT_EQ(app.main().visible, c.shown) << c.args.dump();
    EXPECT_EQ(app.sent, c.sent) << c.args.dump();
  }
}

TEST_F(RulesTest, WindowThemeTouchesOnlyTheMainWindow) {
  start();
  struct Case {
    Json args;
    std::optional<shell::Theme> theme;
  } cases[] = {
      {{{"dark", true}}, shell::Theme::Dark},
      {{{"dark", false}}, shell::Theme::Light},
      {Json::object(), std::nullopt},
      {{{"dark", nullptr}}, std::nullopt},
  };
  for (const auto& c : cases) {
    app.main().theme_set.reset();
    auto a = call("set_window_theme", c.args);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(app.main().theme_set.has_value()) << c.args.dump();
    EXPECT_EQ(*app.main().theme_set, c.theme) << c.args.dump();
  }
  EXPECT_FALSE(app.drawer()->theme_set.has_value());
}

TEST_F(RulesTest, DrawerTrayItemFollowsThePage) {
  auto before = call("set_drawer_tray_item", {{"enabled", false}});
  EXPECT_FALSE(before.ok);
  EXPECT_NE(before.text.find("set_drawer_tray_item"), std::string::npos);
  // The main page's last start step: the quick panel's page may load now, even
  // when the tray item cannot be set.
  EXPECT_EQ(app.waiting_pages_loaded, 1);

  start();
  auto& tray = *platform->tray;
  EXPECT_EQ(call("set_drawer_tray_item", {{"enabled", false}}).text, "null");
  EXPECT_FALSE(tray.item_enabled("bl-drawer"));
  EXPECT_TRUE(tray.item_enabled("bl-show"));
  tray.activate_item("bl-drawer");  // a disabled item cannot be chosen
  EXPECT_TRUE(app.sent.empty());
  call("set_drawer_tray_item", {{"enabled", true}}, "main");
  EXPECT_TRUE(tray.item_enabled("bl-drawer"));
}

TEST_F(RulesTest, BackupCommandsRoundTrip) {
  auto dir = std::filesystem::temp_directory_path() / ("brisklist-rules-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "备份.json").string();
  auto written = call("backup_write_file", {{"path", path}, {"contents", "{\"v\":\"素笺\"}"}}, "main");
  EXPECT_TRUE(written.ok) << written.text;
  EXPECT_EQ(written.text, "null");
  auto read = call("backup_read_file", {{"path", path}}, "main");
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(Json::parse(read.text), "{\"v\":\"素笺\"}");
  std::filesystem::remove_all(dir);
}

// A backup in pieces: written by one page piece by piece, read back by it piece
// by piece; its transfers answer that page alone and end with their text.
TEST_F(RulesTest, BackupsCrossInPiecesForThePageThatOpenedThem) {
  testing_files::TempFolder folder("brisklist-pieces");
  const std::string path = (folder.path() / "备份.json").string();
  std::string text;
  for (int i = 0; i < 400000; ++i) text += "{\"素\":\"笺\\\"\"}";  // about 6 MB
  auto opened = call("backup_writer_open", {{"path", path}}, "main", 7);
  ASSERT_TRUE(opened.ok) << opened.text;
  const std::string writer = Json::parse(opened.text);
  ASSERT_EQ(writer.size(), 32u);
  constexpr std::size_t kPiece = 1000003;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    auto appended = call("backup_writer_append", {{"id", writer}, {"text", text.substr(at, kPiece)}}, "main", 7);
    ASSERT_TRUE(appended.ok) << appended.text;
  }
  // Another window, or the same window's next page, does not reach it.
  const std::string not_open = "backup transfer " + writer + " is not open";
  for (const auto& [label, load] : {std::pair<std::string, std::uint64_t>{"drawer", 7}, {"main", 8}}) {
    auto a = call("backup_writer_finish", {{"id", writer}}, label, load);
    EXPECT_FALSE(a.ok) << label << load;
    EXPECT_EQ(a.text, not_open) << label << load;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  auto finished = call("backup_writer_finish", {{"id", writer}}, "main", 7);
  ASSERT_TRUE(finished.ok) << finished.text;
  EXPECT_EQ(call("backup_writer_finish", {{"id", writer}}, "main", 7).text, not_open);

  auto reading = call("backup_reader_open", {{"path", path}}, "main", 7);
  ASSERT_TRUE(reading.ok) << reading.text;
  const std::string reader = Json::parse(reading.text);
  EXPECT_FALSE(call("backup_reader_next", {{"id", reader}}, "drawer", 7).ok);
  std::string back;
  int pieces = 0;
  for (;;) {
    auto next = call("backup_reader_next", {{"id", reader}}, "main", 7);
    ASSERT_TRUE(next.ok) << next.text;
    const Json piece = Json::parse(next.text);
    if (piece.is_null()) break;
    back += piece.get<std::string>();
    ++pieces;
  }
  EXPECT_EQ(pieces, 2);
  EXPECT_TRUE(back == text);
  // A reader at its end is closed.
  EXPECT_EQ(call("backup_reader_next", {{"id", reader}}, "main", 7).text, "backup transfer " + reader + " is not open");
}

TEST_F(RulesTest, APageThatLoadsAnewDropsItsTransfers) {
  start();
  testing_files::TempFolder folder("brisklist-pieces");
  const std::string path = (folder.path() / "b.json").string();
  const std::string writer = Json::parse(call("backup_writer_open", {{"path", path}}, "main").text);
  const std::string kept = Json::parse(call("backup_writer_open", {}, "drawer").text);
  ASSERT_TRUE(call("backup_writer_append", {{"id", writer}, {"text", "{}"}}, "main").ok);
  shell::WindowEvent loaded{shell::WindowEventKind::PageLoaded};
  brisklist::handle_window_event(app, app.main(), loaded);
  EXPECT_FALSE(call("backup_writer_finish", {{"id", writer}}, "main").ok);
  // Its temporary file went with it; the other window's transfer stays.
  EXPECT_TRUE(testing_files::entry_names(folder.path()).empty());
  EXPECT_TRUE(call("backup_writer_append", {{"id", kept}, {"text", "{}"}}, "drawer").ok);
}

// One connection's request to a local server: the PUT's head and body as they came.
struct Received {
  std::string head;
  std::string body;
};

// Listens on 127.0.0.1 for one request, answers it 201 and keeps what came.
class OneRequestServer {
 public:
  OneRequestServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(socket_.get(), 1) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneRequestServer() {
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav"; }
  // Waits for the request to have been answered.
  Received received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void serve() {
    const shell::FileDescriptor client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) return;
    std::string data;
    char buffer[65536];
    std::size_t length = 0, head_end = std::string::npos;
    for (;;) {
      const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, std::size_t(n));
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        const auto at = data.find("Content-Length: ");
        if (at != std::string::npos) length = std::stoul(data.substr(at + 16));
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + length) break;
    }
    if (head_end == std::string::npos) return;
    received_ = {data.substr(0, head_end), data.substr(head_end + 4)};
    const std::string answer = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  shell::FileDescriptor socket_;
  int port_ = 0;
  std::thread thread_;
  Received received_;
};

// The text a page handed over piece by piece goes out as one body of its whole
// length; the bad name is still told first, and a writer of another page or one
// already sent is not there to send.
TEST_F(RulesTest, AnUploadSendsAMemoryWritersTextAsOneBody) {
  OneRequestServer server;
  const Json account = {{"base", server.base()}, {"username", "u"}, {"password", "p"}};
  const std::string writer = Json::parse(call("backup_writer_open", {}, "main").text);
  std::string text;
  for (int i = 0; i < 5; ++i) {
    const std::string piece = std::string(700000, char('a' + i)) + "素笺";
    ASSERT_TRUE(call("backup_writer_append", {{"id", writer}, {"text", piece}}, "main").ok);
    text += piece;
  }
  const auto upload = [&](const std::string& file, const std::string& id, const std::string& label) {
    Json args = account;
    args["file"] = file;
    args["writer"] = id;
    return call("webdav_upload", args, label);
  };
  EXPECT_EQ(upload("b/.json", writer, "main").text, "备份文件名不合法（须为不含路径的 .json 文件）");
  EXPECT_EQ(upload("b.json", writer, "drawer").text, "backup transfer " + writer + " is not open");
  auto sent = upload("b.json", writer, "main");
  ASSERT_TRUE(sent.ok) << sent.text;
  const Received got = server.received();
  EXPECT_TRUE(got.head.starts_with("PUT /dav/b.json HTTP/1.1\r\n")) << got.head;
  EXPECT_NE((got.head + "\r\n").find("\r\nContent-Length: " + std::to_string(text.size()) + "\r\n"), std::string::npos)
      << got.head;
  EXPECT_TRUE(got.body == text) << got.body.size() << " bytes came of " << text.size();
  EXPECT_EQ(upload("b.json", writer, "main").text, "backup transfer " + writer + " is not open");
}

// The database's length limit lies just above the largest row the pages write: an
// image of 10 MiB as a data URL, twice in one images row.
TEST(DatabaseBounds, TheLargestImageRowFitsAndLongerValuesFail) {
  const auto dir = std::filesystem::temp_directory_path() / ("brisklist-bounds-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // A table of its own, beside the pages' schema: the bounds of values are the point.
    auto bounds = brisklist::database_bounds();
    bounds.schema_statements.reset();
    shell::SqlDatabase db(dir / "t.db", shell::SqlDatabase::kConnections, shell::SqlDatabase::kTransactionIdleMs,
                          bounds);
    ASSERT_TRUE(
        db.execute_now("CREATE TABLE images (id INTEGER PRIMARY KEY, file_name TEXT, data TEXT, thumb TEXT)").ok());
    // 10,485,760 bytes in base64: 13,981,016 characters.
    const std::string url = "data:image/png;base64," + std::string(13981016, 'A');
    const std::string name(255, 'n');
    const auto stored =
        db.execute_now("INSERT INTO images (file_name, data, thumb) VALUES (?, ?, ?)", Json::array({name, url, url}));
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto back = db.select_now("SELECT data, thumb FROM images", Json::array(), shell::RowForm::Packed);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value().parsed()[0][3], url);
    for (const char* sql : {"SELECT zeroblob(33554433) AS a",
                            "SELECT length(printf('%.*c', 20000000, 'x') || printf('%.*c', 20000000, 'y')) AS a"}) {
      const auto r = db.select_now(sql);
      ASSERT_FALSE(r.ok()) << sql;
      EXPECT_EQ(r.error(), "string or blob too big") << sql;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
