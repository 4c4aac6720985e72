// Process detach with the channel table's lock held by another thread, as
// when the process ends while a thread was stopped inside a table lookup:
// the detach for process termination takes no lock and returns at once;
// the detach for FreeLibrary waits for the lock, closes channel qkrn and
// frees the table. The same for the kept handle key, with a thread stopped
// inside a query through it. Every wait is bounded, so a detach that blocks
// fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_platform.h"
#include "qkRN/Frame.h"
#include "qkRN/HandleKey.h"
#include "uRecordLog/uRecordLog.h"

namespace {

using namespace std::chrono_literals;

// A thread that holds the channel table's lock until told to let go.
class LockHolder {
 public:
  explicit LockHolder(qk::TLogList* table) : thread_([this, table] {
      table->Lock();
      Set(held_);
      Wait(release_, 60s);
      table->Unlock();
    }) {
    holding_ = Wait(held_, 10s);
  }
  ~LockHolder() {
    Release();
    thread_.join();
  }
  void Release() { Set(release_); }
  // The thread took the lock (within its ten seconds).
  bool holding() const { return holding_; }

 private:
  void Set(bool& flag) {
    std::lock_guard<std::mutex> g(m_);
    flag = true;
    cv_.notify_all();
  }
  bool Wait(bool& flag, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, limit, [&] { return flag; });
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, release_ = false;
  bool holding_ = false;
  std::thread thread_;
};

// ProcessDetach on a thread of its own; Done(limit) tells whether it has
// returned within the limit. The thread is always joined.
class DetachCall {
 public:
  explicit DetachCall(bool processEnding) : thread_([this, processEnding] {
      qk::ProcessDetach(processEnding);
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
      cv_.notify_all();
    }) {}
  ~DetachCall() { thread_.join(); }
  bool Done(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, limit, [&] { return done_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class DetachTest : public ::testing::Test {
 protected:
  DetachTest() {
    qk::LibraryStart();
    fake.TakeLines();
  }
  bool ChannelOpen() { return qk::LogList != nullptr && qk::LogList->Find("qkrn") != nullptr; }

  qk::fake::FakeScope scope;
  qk::fake::FakePlatform& fake = scope.fake();
};

TEST_F(DetachTest, ProcessEndTakesNoLockAndFreesNothing) {
  qk::TLogList* table = qk::LogList;
  ASSERT_NE(table, nullptr);
  {
    LockHolder holder(table);
    ASSERT_TRUE(holder.holding());
    DetachCall detach(/*processEnding=*/true);
    EXPECT_TRUE(detach.Done(10s)) << "the detach at process end waited for the table's lock";
    holder.Release();
  }
  // Nothing was closed or freed: the table and channel qkrn are as they were.
  EXPECT_EQ(qk::LogList, table);
  EXPECT_TRUE(ChannelOpen());
  qk::WriteLog("qkrn", "after");
  EXPECT_EQ(fake.TakeLines(), (std::vector<std::string>{"[2468]after"}));
}

TEST_F(DetachTest, FreeLibraryWaitsForTheLockThenClosesTheChannel) {
  ASSERT_TRUE(ChannelOpen());
  {
    LockHolder holder(qk::LogList);
    ASSERT_TRUE(holder.holding());
    DetachCall detach(/*processEnding=*/false);
    EXPECT_FALSE(detach.Done(200ms)) << "the detach on FreeLibrary closed without the lock";
    holder.Release();
    EXPECT_TRUE(detach.Done(10s));
  }
  EXPECT_EQ(qk::LogList, nullptr);
  qk::WriteLog("qkrn", "after");
  EXPECT_TRUE(fake.TakeLines().empty());
}

// A thread stopped inside a handle lookup's query, holding the kept key's
// lock, until told to go on.
class StoppedLookup {
 public:
  explicit StoppedLookup(qk::fake::FakePlatform& fake) : fake_(fake) {
    fake_.onCall = [this](qk::platform::Call c) {
      if (c != qk::platform::Call::QueryValue) return;
      std::unique_lock<std::mutex> g(m_);
      inside_ = true;
      cv_.notify_all();
      cv_.wait_for(g, 60s, [&] { return release_; });
    };
    thread_ = std::thread([this] { value_ = qk::ReadHandleValue("CslHnd"); });
    std::unique_lock<std::mutex> g(m_);
    stopped_ = cv_.wait_for(g, 10s, [&] { return inside_; });
  }
  ~StoppedLookup() {
    Join();
    fake_.onCall = nullptr;
  }
  // Lets the lookup go on and waits for its thread to end.
  void Join() {
    Release();
    if (thread_.joinable()) thread_.join();
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    release_ = true;
    cv_.notify_all();
  }
  // What the lookup read; its thread is joined first, as it stores the
  // value only after the detach may already have returned.
  uint32_t value() {
    Join();
    return value_;
  }
  // The lookup reached its query (within ten seconds) and waits there.
  bool stopped() const { return stopped_; }

 private:
  qk::fake::FakePlatform& fake_;
  std::mutex m_;
  std::condition_variable cv_;
  bool inside_ = false, release_ = false;
  bool stopped_ = false;
  uint32_t value_ = 0;
  std::thread thread_;
};

class DetachKeyTest : public DetachTest {
 protected:
  DetachKeyTest() {
    fake.SetText(qk::platform::RegRoot::CurrentUser, "Software\\Brivane\\qkrn", "CslHnd", "658");
    EXPECT_EQ(qk::ReadHandleValue("CslHnd"), 658u);  // opens and keeps the key
    kept = qk::KeptHandleKey();
  }
  qk::platform::Handle kept = 0;
};

TEST_F(DetachKeyTest, ProcessEndLeavesTheKeyAndItsLock) {
  ASSERT_NE(kept, 0u);
  {
    StoppedLookup lookup(fake);
    ASSERT_TRUE(lookup.stopped());
    DetachCall detach(/*processEnding=*/true);
    EXPECT_TRUE(detach.Done(10s)) << "the detach at process end waited for the handle key's lock";
    lookup.Release();
  }
  EXPECT_EQ(qk::KeptHandleKey(), kept);
  EXPECT_EQ(fake.openKeys(), 1);
}

TEST_F(DetachKeyTest, FreeLibraryWaitsForTheLookupThenClosesTheKey) {
  ASSERT_NE(kept, 0u);
  {
    StoppedLookup lookup(fake);
    ASSERT_TRUE(lookup.stopped());
    DetachCall detach(/*processEnding=*/false);
    EXPECT_FALSE(detach.Done(200ms)) << "the detach on FreeLibrary closed the key under a query";
    lookup.Release();
    EXPECT_TRUE(detach.Done(10s));
    EXPECT_EQ(lookup.value(), 658u);
  }
  EXPECT_EQ(qk::KeptHandleKey(), 0u);
  EXPECT_EQ(fake.openKeys(), 0);
  EXPECT_EQ(fake.closedKeyUses(), 0);
}

}  // namespace
