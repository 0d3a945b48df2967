// What the shell keeps for a page between two of its calls: found again only by
// that page (its window and that load), with an id nobody can guess, taken once,
// gone with the page or after its lifetime without use.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "shell/page_scoped.h"

namespace {

using shell::PageKey;
using shell::PageScoped;
using namespace std::chrono_literals;

TEST(PageScoped, FindsAnItemOnlyForThePageThatMadeIt) {
  PageScoped<std::string> kept(60s);
  const PageKey main{"main", 3};
  const std::string id = kept.add(main, std::make_shared<std::string>("reply"));
  struct Asker {
    const char* who;
    PageKey page;
    std::string id;
  };
  for (const Asker& asker :
       {Asker{"another window", {"drawer", 3}, id}, Asker{"a later load", {"main", 4}, id},
        Asker{"an earlier load", {"main", 2}, id}, Asker{"a made-up id", main, std::string(32, '0')},
        Asker{"the id cut short", main, id.substr(0, 31)}}) {
    EXPECT_EQ(kept.find(asker.id, asker.page), nullptr) << asker.who;
    EXPECT_EQ(kept.take(asker.id, asker.page), nullptr) << asker.who;
  }
  // Asking in vain used nothing up: the page itself still finds it, then takes it once.
  ASSERT_NE(kept.find(id, main), nullptr);
  const auto taken = kept.take(id, main);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, "reply");
  EXPECT_EQ(kept.take(id, main), nullptr);
}

TEST(PageScoped, IdsAreRandomAndLong) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = shell::random_id();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

TEST(PageScoped, ItemsGoWithTheirWindowAndAfterTheirLifetimeWithoutUse) {
  auto now = std::chrono::steady_clock::time_point{};
  PageScoped<int> kept(150ms, [&now] { return now; });
  const PageKey main{"main", 1}, drawer{"drawer", 1};
  const std::string a = kept.add(main, std::make_shared<int>(1));
  const std::string b = kept.add(drawer, std::make_shared<int>(2));
  kept.drop_window("main");
  EXPECT_EQ(kept.find(a, main), nullptr);
  EXPECT_NE(kept.find(b, drawer), nullptr);

  // Use keeps an item; only its lifetime without use ends it.
  for (int i = 0; i < 4; ++i) {
    now += 100ms;
    ASSERT_NE(kept.find(b, drawer), nullptr) << "after " << (i + 1) * 100 << " ms in use";
  }
  now += 150ms;
  EXPECT_EQ(kept.sweep(), 1u);
  now += 1ms;
  EXPECT_EQ(kept.sweep(), 0u);
  EXPECT_EQ(kept.find(b, drawer), nullptr);
}

}  // namespace
