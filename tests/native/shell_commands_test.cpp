// Argument reading happens before a command body runs, with the shell's own texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "inline_app.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/glib_ptr.h"
#include "shell/json_text.h"

namespace {

using shell::Json;

using testing_shell::InlineApp;

struct Answer {
  std::optional<bool> ok;
  std::string text;
  std::optional<shell::ErrorKind> kind;  // a failure's, as the reply carries it to the window
};

Answer call(shell::CommandRegistry& reg, const std::string& name, const Json& args) {
  InlineApp app;
  shell::Invocation inv{app, "main"};
  Answer answer;
  bool found = reg.dispatch(inv, name, args, shell::Reply([&](shell::Result<std::string> r) {
                              answer.ok = r.ok();
                              answer.text = r.ok() ? r.value() : r.error();
                              if (!r.ok()) answer.kind = r.kind();
                            }));
  if (!found) answer.text = "<not found>";
  return answer;
}

TEST(Commands, ArgumentErrorsComeBeforeTheBody) {
  shell::CommandRegistry reg;
  int runs = 0;
  reg.add<std::string, std::string>("backup_write_file", {"path", "contents"},
                                    [&](shell::Invocation&, std::string path, std::string contents) {
                                      ++runs;
                                      return Json(path + contents);
                                    });
  reg.add<std::optional<std::string>>("open_main_with_todo", {"id"},
                                      [&](shell::Invocation&, std::optional<std::string> id) {
                                        ++runs;
                                        return Json(id ? *id : "<none>");
                                      });

  reg.add<std::uint32_t>("set_count", {"n"}, [&](shell::Invocation&, std::uint32_t n) {
    ++runs;
    return Json(n);
  });
  reg.add<std::int32_t>("move_by", {"dx"}, [&](shell::Invocation&, std::int32_t dx) {
    ++runs;
    return Json(dx);
  });

  struct Row {
    const char* name;
    Json args;
    bool ok;
    std::string text;  // answer text, or the start of the error
  };
  const Row rows[] = {
      {"backup_write_file", {{"path", "a.json"}, {"contents", "x"}}, true, "\"a.jsonx\""},
      {"backup_write_file",
       {{"path", "a.json"}},
       false,
       "invalid args `contents` for command `backup_write_file`: missing required key contents"},
      {"backup_write_file", Json::object(), false, "invalid args `path` for command `backup_write_file`"},
      {"backup_write_file",
       {{"path", 42}, {"contents", "x"}},
       false,
       "invalid args `path` for command `backup_write_file`: invalid type: number"},
      {"backup_write_file",
       {{"path", nullptr}, {"contents", "x"}},
       false,
       "invalid args `path` for command `backup_write_file`"},
      {"open_main_with_todo", Json::object(), true, "\"<none>\""},
      {"open_main_with_todo", {{"id", nullptr}}, true, "\"<none>\""},
      {"open_main_with_todo", {{"id", "42"}}, true, "\"42\""},
      {"open_main_with_todo", {{"id", 42}}, false, "invalid args `id` for command `open_main_with_todo`"},
      // Integers must fit the argument's type; nothing wraps or truncates on the way in.
      {"set_count", {{"n", 4294967295u}}, true, "4294967295"},
      {"set_count", {{"n", -1}}, false, "invalid args `n` for command `set_count`: invalid value: integer `-1`"},
      {"set_count", {{"n", 4294967296u}}, false, "invalid args `n` for command `set_count`: invalid value"},
      {"set_count", {{"n", 2.5}}, false, "invalid args `n` for command `set_count`: invalid type: number"},
      {"move_by", {{"dx", -2147483648LL}}, true, "-2147483648"},
      {"move_by", {{"dx", 2147483648LL}}, false, "invalid args `dx` for command `move_by`: invalid value"},
      {"move_by", {{"dx", 18446744073709551615ull}}, false, "invalid args `dx` for command `move_by`: invalid value"},
  };
  for (const auto& row : rows) {
    runs = 0;
    Answer a = call(reg, row.name, row.args);
    ASSERT_TRUE(a.ok.has_value()) << row.args.dump();
    EXPECT_EQ(*a.ok, row.ok) << row.args.dump();
    EXPECT_EQ(a.text.rfind(row.text, 0), 0u) << a.text;
    EXPECT_EQ(runs, row.ok ? 1 : 0) << "body ran for " << row.args.dump();
  }
}

TEST(Commands, UnknownNamesAreNotFoundExactly) {
  shell::CommandRegistry reg;
  reg.add("cursor_pos", {}, [](shell::Invocation&) { return Json::array({1, 2}); });
  EXPECT_EQ(call(reg, "cursor_pos", Json::object()).text, "[1,2]");
  EXPECT_EQ(call(reg, "Cursor_pos", Json::object()).text, "<not found>");
  EXPECT_EQ(call(reg, "cursor_pos2", Json::object()).text, "<not found>");
  EXPECT_EQ(shell::not_found_text("Cursor_pos"), "command Cursor_pos not found");
}

TEST(Commands, BodyErrorsAndAsyncResultsAreAnswered) {
  shell::CommandRegistry reg;
  reg.add<bool>("fails", {"flag"}, [](shell::Invocation&, bool) -> Json { throw shell::CommandError("出错了"); });
  reg.add_async<std::string>("echo_later", {"text"}, [](std::string text) { return Json(text + "!"); });
  reg.add_raw("silent", [](shell::Invocation&, const Json&, shell::Reply) {});
  reg.add_async<std::string>("throws_oddly", {"text"}, [](std::string) -> Json { throw 42; });
  Answer failed = call(reg, "fails", {{"flag", true}});
  EXPECT_EQ(failed.ok, false);
  EXPECT_EQ(failed.text, "出错了");
  Answer later = call(reg, "echo_later", {{"text", "hi"}});
  EXPECT_EQ(later.ok, true);
  EXPECT_EQ(later.text, "\"hi!\"");
  Answer bad = call(reg, "echo_later", {{"text", 1}});
  EXPECT_EQ(bad.ok, false);
  // Whatever a worker throws, the answer is an error, not a lost reply.
  Answer odd = call(reg, "throws_oddly", {{"text", "x"}});
  EXPECT_EQ(odd.ok, false);
  EXPECT_EQ(odd.text, "the command failed");
  // A handler that drops its reply still settles the page's call.
  Answer dropped = call(reg, "silent", Json::object());
  EXPECT_EQ(dropped.ok, false);
}

TEST(Commands, ReturnedResultsAnswerTheirValueOrTheirMessage) {
  shell::CommandRegistry reg;
  reg.add<bool>("maybe", {"ok"}, [](shell::Invocation&, bool ok) -> shell::Result<std::string> {
    if (ok) return std::string("好");
    return shell::fail("文件不存在", shell::ErrorKind::NotFound);
  });
  reg.add_async<bool>("maybe_later", {"ok"}, [](bool ok) -> shell::Result<void> {
    if (ok) return {};
    return shell::fail("网络错误：超时");
  });
  const struct {
    const char* name;
    bool ok;
    Answer expected;
  } rows[] = {
      {"maybe", true, {true, R"("\u597d")"}},  // reply texts are ASCII: the value is "好"
      {"maybe", false, {false, "文件不存在", shell::ErrorKind::NotFound}},
      {"maybe_later", true, {true, "null"}},
      {"maybe_later", false, {false, "网络错误：超时", shell::ErrorKind::Failed}},
  };
  for (const auto& row : rows) {
    Answer got = call(reg, row.name, {{"ok", row.ok}});
    EXPECT_EQ(got.ok, row.expected.ok) << row.name << " " << row.ok;
    EXPECT_EQ(got.text, row.expected.text) << row.name << " " << row.ok;
    EXPECT_EQ(got.kind, row.expected.kind) << row.name << " " << row.ok;
  }
}

// Replies are ASCII JSON; the size a reply is counted at is the size written.
TEST(Replies, StringLiteralsAreAsciiAndCountedAsWritten) {
  const struct {
    std::string text;
    std::size_t size;
  } rows[] = {
      {"", 2},           {"abc", 5},   {"\"\\", 6},  {"\n\r\t", 8},
      {"\x01\b\f", 20},  {"\x7f/", 4}, {"素笺", 14}, {"\xF0\x9F\x98\x80", 14},  // beyond U+FFFF: a surrogate pair
      {"a\xff\xfe", 15},                                                        // invalid bytes are replaced
  };
  for (const auto& row : rows) {
    std::string written;
    shell::append_json_string(written, row.text.data(), row.text.size());
    EXPECT_EQ(written.size(), row.size) << written;
    EXPECT_EQ(shell::json_string_size(row.text), row.size) << written;
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) {
      return c > 0 && static_cast<unsigned char>(c) < 0x80;
    })) << written;
    const std::string valid = Json::parse(written).get<std::string>();
    if (row.text.find('\xff') == std::string::npos) EXPECT_EQ(valid, row.text);
    // Within a cap of exactly its size, not of one byte less.
    auto within = shell::json_string_within(row.text, row.size);
    ASSERT_TRUE(within.has_value()) << written;
    EXPECT_EQ(within->text, written);
    EXPECT_FALSE(shell::json_string_within(row.text, row.size - 1).has_value()) << written;
    // Written in pieces cut where characters end, the inside is the same.
    std::string parts = "\"";
    for (std::size_t at = 0; at < row.text.size();) {
      std::size_t end = at + 1;
      while (end < row.text.size() && (static_cast<unsigned char>(row.text[end]) & 0xC0) == 0x80) ++end;
      shell::append_json_string_part(parts, std::string_view(row.text).substr(at, end - at));
      at = end;
    }
    EXPECT_EQ(parts + '"', written);
  }
}

// A value's text measured without writing it: the size json_text writes, or
// nothing at the first byte past the bound, however large the value.
TEST(Replies, TextSizeIsCountedUpToItsBound) {
  const Json values[] = {nullptr, 12.5, "素笺\n", Json::array({1, "a", Json::object({{"k", false}})}),
                         Json::object({{"deep", Json::array({Json::array({"\xff"})})}})};
  for (const Json& value : values) {
    const std::size_t size = shell::json_text(value).size();
    EXPECT_EQ(shell::json_text_size_within(value, size), size) << shell::json_text(value);
    EXPECT_FALSE(shell::json_text_size_within(value, size - 1).has_value()) << shell::json_text(value);
  }
  const Json huge(std::string(std::size_t(64) << 20, 'x'));
  EXPECT_FALSE(shell::json_text_size_within(huge, 65536).has_value());
}

// A worker's answer written as text already reaches the page as it is.
TEST(Replies, WrittenAnswersPassAsTheyAre) {
  shell::CommandRegistry reg;
  reg.add_async<bool>("written", {"ok"}, [](bool ok) -> shell::Result<shell::JsonText> {
    if (!ok) return shell::fail("太大了");
    return shell::JsonText{R"({"as":"is"})"};
  });
  Answer written = call(reg, "written", {{"ok", true}});
  EXPECT_EQ(written.ok, true);
  EXPECT_EQ(written.text, R"({"as":"is"})");
  Answer refused = call(reg, "written", {{"ok", false}});
  EXPECT_EQ(refused.ok, false);
  EXPECT_EQ(refused.text, "太大了");
}

// A worker's task often holds a reply's last copy after the answer was posted to the
// main loop. Whether the reply was answered or not, its sink, and what the sink holds
// (the page's reply object, the engine's values), must be let go on the loop's thread.
TEST(Reply, LastCopyOnAWorkerIsLetGoOnTheLoopThread) {
  for (bool answered : {true, false}) {
    shell::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    const std::thread::id loop_thread = std::this_thread::get_id();
    std::thread::id rejected_on, let_go_on;
    struct Witness {
      std::thread::id* where;
      GMainLoop* loop;
      ~Witness() {
        *where = std::this_thread::get_id();
        g_main_loop_quit(loop);
      }
    };
    auto witness = std::make_shared<Witness>(Witness{&let_go_on, loop.get()});
    shell::Reply reply([witness, &rejected_on](shell::Result<std::string> r) {
      if (!r) rejected_on = std::this_thread::get_id();
    });
    witness.reset();
    if (answered) reply.ok_text("1");
    std::thread worker;
    struct Start {
      std::thread* worker;
      shell::Reply* reply;
    } start{&worker, &reply};
    g_idle_add_once(
        [](gpointer data) {
          auto* s = static_cast<Start*>(data);
          *s->worker = std::thread([last = std::move(*s->reply)] {});
        },
        &start);
    // Never hangs: a sink let go on the worker quits the loop all the same.
    const guint limit = g_timeout_add_seconds(
        30,
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop.get());
    g_main_loop_run(loop.get());
    worker.join();
    if (let_go_on != std::thread::id()) g_source_remove(limit);
    EXPECT_EQ(let_go_on, loop_thread) << "answered: " << answered;
    if (!answered) EXPECT_EQ(rejected_on, loop_thread);
  }
}

TEST(State, OneObjectPerType) {
  shell::StateRegistry state;
  struct Tray {
    int item = 7;
  };
  EXPECT_EQ(state.get<Tray>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<Tray>()));
  EXPECT_FALSE(state.manage(std::make_shared<Tray>()));
  ASSERT_NE(state.get<Tray>(), nullptr);
  EXPECT_EQ(state.get<Tray>()->item, 7);
}

// A page's request is read without recursion, but a value kept from it is copied
// and written by recursion, a stack frame a level: nested a hundred thousand levels
// deep (a few hundred KB) it would take the stack. It is refused as it is read, at
// the first level past the bound; up to the bound it reads as ever and can be used.
TEST(RequestReading, NestingPastTheBoundIsRefusedAsItIsRead) {
  const auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  const std::size_t bound = 64;
  struct Case {
    std::string text;
    shell::JsonReading reading;
  } cases[] = {
      {nested(bound, '[', ']'), shell::JsonReading::Read},
      {"{\"a\":" + nested(bound - 1, '[', ']') + "}", shell::JsonReading::Read},
      {nested(bound + 1, '[', ']'), shell::JsonReading::TooDeep},
      {"{\"cmd\":\"x\",\"args\":{\"payload\":" + nested(140000, '[', ']') + "}}", shell::JsonReading::TooDeep},
      {std::string(140000, '['), shell::JsonReading::TooDeep},
      {"[1,2", shell::JsonReading::NotJson},
      {"\"a\\ud800\"", shell::JsonReading::NotJson},
      {"{} {}", shell::JsonReading::NotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    Json value = "untouched";
    EXPECT_EQ(shell::read_json_within_depth(c.text, bound, value), c.reading);
    if (c.reading == shell::JsonReading::Read) {
      EXPECT_EQ(value, Json::parse(c.text));
      const Json copy = value;  // what a command does with its arguments
      EXPECT_EQ(copy.dump(), value.dump());
    } else {
      EXPECT_EQ(value, "untouched");
    }
  }
}

}  // namespace
