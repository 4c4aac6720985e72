// The host's handle key kept open between lookups, on the fake platform: a
// key that is not there yet is looked for again at each lookup; a key the
// host deleted (and perhaps made anew) is closed and opened once more, so
// the next lookup reads what the host publishes now; lookups on several
// threads while the host deletes and re-creates the key never use a closed
// handle; the detach closes the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/HandleKey.h"
#include "qkRN/RegText.h"

using qk::fake::FakePlatform;
using qk::fake::FakeScope;
using qk::platform::Call;
using qk::platform::RegRoot;

namespace {

constexpr const char* kKey = "Software\\Brivane\\qkrn";
constexpr long kKeyDeleted = qk::platform::kErrorKeyDeleted;

class HandleKeyTest : public ::testing::Test {
 protected:
  HandleKeyTest() {
    qk::LibraryStart();
    fake.TakeLines();
  }
  ~HandleKeyTest() override { qk::DetachHandler(0); }

  void Publish(const std::string& value) { fake.SetText(RegRoot::CurrentUser, kKey, "CslHnd", value); }
  // The registry calls and class searches of one cashier lookup, and its
  // line.
  uint32_t Lookup(std::vector<Call>* calls = nullptr, std::string* line = nullptr) {
    fake.calls.clear();
    fake.TakeLines();
    const uint32_t w = qk::FindCashierWindow();
    if (calls != nullptr) {
      calls->clear();
      for (Call c : fake.calls)
        if (c == Call::OpenKey || c == Call::QueryValue || c == Call::CloseKey || c == Call::FindWindow)
          calls->push_back(c);
    }
    std::vector<std::string> lines = fake.TakeLines();
    if (line != nullptr) *line = lines.empty() ? std::string() : lines.back();
    return w;
  }

  FakeScope scope;
  FakePlatform& fake = scope.fake();
};

// What the host does between a lookup that opened the key and the next one.
struct ChangeCase {
  const char* name;
  std::function<void(FakePlatform&)> change;
  uint32_t want;               // the next lookup's value (0: the class search's window, 0 here)
  std::vector<Call> calls;     // the next lookup's registry calls and class searches
  bool keptAfter;              // a key is kept after it
};

constexpr Call O = Call::OpenKey, Q = Call::QueryValue, C = Call::CloseKey, F = Call::FindWindow;

const ChangeCase kChanges[] = {
    {"NothingChanged", [](FakePlatform&) {}, 658, {Q}, true},
    {"ValueChanged", [](FakePlatform& f) { f.SetText(RegRoot::CurrentUser, kKey, "CslHnd", "777"); },
     777, {Q}, true},
    {"KeyDeletedAndMadeAnew",
     [](FakePlatform& f) {
       f.RemoveKey(RegRoot::CurrentUser, kKey);
       f.SetText(RegRoot::CurrentUser, kKey, "CslHnd", "777");
     },
     777, {Q, C, O, Q}, true},
    {"KeyDeletedAndMadeAnewEmpty",
     [](FakePlatform& f) {
       f.RemoveKey(RegRoot::CurrentUser, kKey);
       f.CreateKey(RegRoot::CurrentUser, kKey);
     },
     0, {Q, C, O, Q, F}, true},
    {"KeyDeletedAndGone", [](FakePlatform& f) { f.RemoveKey(RegRoot::CurrentUser, kKey); }, 0,
     {Q, C, O, F}, false},
    // As the system reports it, without the key going.
    {"QueryFailsKeyDeleted", [](FakePlatform& f) { f.FailNth(Call::QueryValue, 2, kKeyDeleted); }, 658,
     {Q, C, O, Q}, true},
    // Reopened once, not again: the lookup gives up, the next one opens anew.
    {"KeyDeletedTwice",
     [](FakePlatform& f) {
       f.FailNth(Call::QueryValue, 2, kKeyDeleted);
       f.FailNth(Call::QueryValue, 3, kKeyDeleted);
     },
     0, {Q, C, O, Q, C, F}, false},
    // Any other failure is the value's, not the key's: the handle stays.
    {"QueryFailsOtherwise", [](FakePlatform& f) { f.FailNth(Call::QueryValue, 2, 5); }, 0, {Q, F}, true},
    {"ReopenRefused",
     [](FakePlatform& f) {
       f.FailNth(Call::QueryValue, 2, kKeyDeleted);
       f.FailNth(Call::OpenKey, 2, 5);
     },
     0, {Q, C, O, F}, false},
};

class HandleKeyChangeTest : public HandleKeyTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(HandleKeyChangeTest, NextLookupReadsWhatTheHostPublishesNow) {
  const ChangeCase& c = GetParam();
  Publish("658");
  std::vector<Call> calls;
  ASSERT_EQ(Lookup(&calls), 658u);
  EXPECT_EQ(calls, (std::vector<Call>{O, Q}));
  const qk::platform::Handle first = qk::KeptHandleKey();
  ASSERT_NE(first, 0u);

  c.change(fake);
  std::string line;
  EXPECT_EQ(Lookup(&calls, &line), c.want);
  EXPECT_EQ(calls, c.calls);
  // The line shows the registry's value as ever.
  EXPECT_EQ(line, "[2468]获取注册表中的Csl窗口句柄:" + std::to_string(c.want));
  EXPECT_EQ(qk::KeptHandleKey() != 0, c.keptAfter);
  if (c.calls == std::vector<Call>{Q}) {
    EXPECT_EQ(qk::KeptHandleKey(), first);
  }
  EXPECT_EQ(fake.strayKeys(), 0);

  // The host publishes again: the lookup after finds it at the cost of one
  // query, or an open and a query when no key was kept.
  Publish("999");
  EXPECT_EQ(Lookup(&calls), 999u);
  const std::vector<Call> after = c.keptAfter ? std::vector<Call>{Q} : std::vector<Call>{O, Q};
  EXPECT_EQ(calls, after);
  EXPECT_EQ(fake.strayKeys(), 0);
  EXPECT_EQ(fake.closedKeyUses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Host, HandleKeyChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

// A value too large for the first query, on a key deleted between its two
// queries: the reopened key is read whole, again in two queries.
TEST_F(HandleKeyTest, SizedReadOnADeletedKeyReopens) {
  const std::string padded = std::string(qk::kHandleFirstRead, ' ') + "658";
  Publish(padded);
  std::vector<Call> calls;
  ASSERT_EQ(Lookup(&calls), 658u);
  EXPECT_EQ(calls, (std::vector<Call>{O, Q, Q}));
  fake.onCall = [&](Call c) {
    if (c == Call::QueryValue && fake.CountOf(Call::QueryValue) == 3) {
      fake.RemoveKey(RegRoot::CurrentUser, kKey);
      fake.SetText(RegRoot::CurrentUser, kKey, "CslHnd", std::string(qk::kHandleFirstRead, ' ') + "777");
    }
  };
  EXPECT_EQ(Lookup(&calls), 777u);
  EXPECT_EQ(calls, (std::vector<Call>{Q, Q, C, O, Q, Q}));
  fake.onCall = nullptr;
  EXPECT_EQ(fake.strayKeys(), 0);
  EXPECT_EQ(fake.closedKeyUses(), 0);
}

// The key is not there when the library loads: each lookup looks for it,
// and the first after the host makes it opens it and keeps it.
TEST_F(HandleKeyTest, KeyMadeAfterLoadIsOpenedThenKept) {
  std::vector<Call> calls;
  std::string line;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Lookup(&calls, &line), 0u);
    EXPECT_EQ(calls, (std::vector<Call>{O, F}));
    EXPECT_EQ(line, "[2468]获取注册表中的Csl窗口句柄:0");
    EXPECT_EQ(qk::KeptHandleKey(), 0u);
  }
  Publish("658");
  EXPECT_EQ(Lookup(&calls, &line), 658u);
  EXPECT_EQ(calls, (std::vector<Call>{O, Q}));
  EXPECT_EQ(line, "[2468]获取注册表中的Csl窗口句柄:658");
  EXPECT_EQ(Lookup(&calls), 658u);
  EXPECT_EQ(calls, (std::vector<Call>{Q}));
  // Both values through the one key.
  fake.SetText(RegRoot::CurrentUser, kKey, "SvrHnd", "700");
  const int opens = fake.CountOf(Call::OpenKey);
  EXPECT_EQ(qk::FindServerWindow(), 700u);
  EXPECT_EQ(fake.CountOf(Call::OpenKey), opens);
  EXPECT_EQ(fake.strayKeys(), 0);
}

// Not started (or unloaded): each lookup opens and closes a key of its own.
TEST(HandleKeyUnstarted, EachLookupHasItsOwnKey) {
  FakeScope scope;
  FakePlatform& fake = scope.fake();
  qk::DetachHandler(0);  // whatever an earlier test left: no keeping
  fake.SetText(RegRoot::CurrentUser, kKey, "CslHnd", "658");
  for (int i = 0; i < 2; ++i) {
    fake.calls.clear();
    EXPECT_EQ(qk::FindCashierWindow(), 658u);
    std::vector<Call> registry;
    std::copy_if(fake.calls.begin(), fake.calls.end(), std::back_inserter(registry),
                 [](Call c) { return c != Call::ThreadId; });  // the line's prefix
    EXPECT_EQ(registry, (std::vector<Call>{Call::OpenKey, Call::QueryValue, Call::CloseKey}));
    EXPECT_EQ(fake.openKeys(), 0);
  }
}

// The detach closes the kept key; a lookup after it opens a key of its own.
TEST_F(HandleKeyTest, DetachClosesTheKey) {
  Publish("658");
  ASSERT_EQ(Lookup(), 658u);
  ASSERT_EQ(fake.openKeys(), 1);
  fake.calls.clear();
  qk::DetachHandler(0);
  // The kept key, then the call statuses' thread-local index.
  EXPECT_EQ(fake.calls, (std::vector<Call>{Call::CloseKey, Call::TlsFree}));
  EXPECT_EQ(fake.openKeys(), 0);
  EXPECT_EQ(qk::KeptHandleKey(), 0u);
  EXPECT_EQ(qk::FindCashierWindow(), 658u);
  EXPECT_EQ(fake.openKeys(), 0);
  qk::LibraryStart();  // for the fixture's detach
}

// Lookups on several threads at once, with the host deleting the key and
// making it anew with another value all the while: every lookup gives one
// of the values the host published (or 0 while the key was gone), no call
// is made through a closed handle, and one key at most is left open.
TEST_F(HandleKeyTest, ThreadsShareTheKeyWhileTheHostRemakesIt) {
  constexpr int kThreads = 6;
  constexpr int kLookups = 400;
  fake.SetText(RegRoot::CurrentUser, kKey, "SvrHnd", "1000");
  Publish("1000");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> zeros{0};
  std::thread host([&] {
    for (int v = 1001; !stop.load(); ++v) {
      fake.RemoveKey(RegRoot::CurrentUser, kKey);
      std::this_thread::yield();
      fake.SetText(RegRoot::CurrentUser, kKey, "CslHnd", std::to_string(v));
      fake.SetText(RegRoot::CurrentUser, kKey, "SvrHnd", std::to_string(v));
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLookups; ++i) {
        const uint32_t v = (i + t) % 2 ? qk::FindCashierWindow() : qk::FindServerWindow();
        if (v == 0)
          ++zeros;
        else if (v < 1000)
          ++bad;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  stop.store(true);
  host.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LT(zeros.load(), kThreads * kLookups) << "no lookup found a value";
  EXPECT_EQ(fake.closedKeyUses(), 0) << "a query through a handle another thread had closed";
  EXPECT_EQ(fake.strayKeys(), 0);
  EXPECT_LE(fake.openKeys(), 1);
  // Quiet again: the next lookup reads the host's last value.
  Publish("4242");
  EXPECT_EQ(qk::FindCashierWindow(), 4242u);
  fake.TakeLines();
}

}  // namespace
