// Events for pages that do not listen yet wait for them; event data never becomes code.
#include <gtest/gtest.h>

#include "shell/events.h"

namespace {

using shell::EventRouter;
using shell::Json;

TEST(EventRouter, QueuesUntilListenedThenHandsOverInOrder) {
  EventRouter r;
  EXPECT_FALSE(r.route("drawer", "drawer-show", nullptr));
  EXPECT_FALSE(r.route("drawer", "other", 1));
  EXPECT_FALSE(r.route("drawer", "drawer-show", 2));
  auto ready = r.listen("drawer", "drawer-show", 1);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].payload, nullptr);
  EXPECT_EQ(ready[1].payload, 2);
  EXPECT_EQ(r.queued("drawer"), 1u);  // "other" still waits
  EXPECT_TRUE(r.route("drawer", "drawer-show", 3));
  EXPECT_FALSE(r.route("main", "drawer-show", 3)) << "listeners are per window";
}

TEST(EventRouter, KeepsTheNewest64) {
  EventRouter r;
  for (int i = 0; i < 70; ++i) r.route("main", "tick", i);
  EXPECT_EQ(r.queued("main"), 64u);
  auto ready = r.listen("main", "tick", 9);
  ASSERT_EQ(ready.size(), 64u);
  EXPECT_EQ(ready.front().payload, 6);
  EXPECT_EQ(ready.back().payload, 69);
}

// A page that never listens (one that failed to start) must not have the events
// meant for it gather without end: their payloads' text is bounded too, the
// oldest going first, and one larger than the whole queue is not kept at all.
TEST(EventRouter, KeepsTheNewestWithinItsBytes) {
  EventRouter r;
  const std::string chunk(std::size_t(256) << 10, 'x');
  for (int i = 0; i < 64; ++i) r.route("drawer", "big", Json::array({i, chunk}));
  EXPECT_LE(r.queued_bytes("drawer"), EventRouter::kQueueBytes);
  auto ready = r.listen("drawer", "big", 1);
  ASSERT_EQ(ready.size(), EventRouter::kQueueBytes / chunk.size() - 1);
  EXPECT_EQ(ready.back().payload[0], 63);
  EXPECT_EQ(r.queued_bytes("drawer"), 0u);
  EXPECT_FALSE(r.route("main", "huge", std::string(EventRouter::kQueueBytes + 1, 'x')));
  EXPECT_EQ(r.queued("main"), 0u);
}

TEST(EventRouter, UnlistenAndReloadStopDelivery) {
  EventRouter r;
  r.listen("main", "jump-todo", 1);
  r.listen("main", "jump-todo", 2);
  r.unlisten("main", "jump-todo", 1);
  EXPECT_TRUE(r.route("main", "jump-todo", "a")) << "handler 2 still listens";
  r.unlisten("main", "jump-todo", 2);
  EXPECT_FALSE(r.route("main", "jump-todo", "b"));
  r.listen("main", "jump-todo", 3);
  r.page_loaded("main");
  EXPECT_FALSE(r.route("main", "jump-todo", "c")) << "a new page has no listeners";
}

TEST(DeliveryScript, CarriesHostileTextOnlyAsAStringLiteral) {
  const std::string hostile = "\"); alert(1); (\"</script>\u2028\\";
  std::string script = shell::delivery_script("__APP_IPC__", "jump-todo", hostile);
  const std::string head = "window[\"__APP_IPC__\"] && window[\"__APP_IPC__\"].deliver(";
  ASSERT_EQ(script.rfind(head, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // The argument is one JSON string literal whose text is the event envelope.
  Json literal = Json::parse(script.substr(head.size(), script.size() - head.size() - 2));
  ASSERT_TRUE(literal.is_string());
  Json envelope = Json::parse(literal.get<std::string>());
  EXPECT_EQ(envelope["event"], "jump-todo");
  EXPECT_EQ(envelope["payload"], hostile);
  for (unsigned char c : script) EXPECT_LT(c, 0x80) << "non-ASCII must be escaped";
}

}  // namespace
