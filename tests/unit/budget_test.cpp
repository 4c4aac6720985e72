// The call budget: on the fake platform, each export's platform calls on its
// main paths, counted by kind and held to what its work needs. The host's
// handle key stays open between lookups: the first lookup that finds it
// opens it, and from then on a lookup of a published handle is one value
// query (into a buffer that holds any handle value); a lookup that finds no
// value adds one class search, and one that finds no key tries to open it
// again; a send is one send and, for the copy-data sends, one
// last-error read; a query opens the mailbox once, clears its reply name
// before the send (one delete), keeps the handle across the send, takes its
// reply after a delivered request (one query, one delete) and closes the
// handle once at its end; a value too
// large for the first query costs one query more. Nothing may be repeated
// and nothing added.
//
// Log lines cost platform calls of their own, counted apart from the work:
// each line reads the thread id once for its "[tid]" prefix. Finding
// channel qkrn in the channel table makes no call: the name is the very one
// the channel was opened with, and equal bytes need no locale comparison.
// So ThreadId is held to (lines + token reads) and CompareNoCase to 0; the
// lead-byte test of the comma-list splitter to at most one per reply byte.
//
// The call status costs two clock reads and one read of the thread's slot
// per call, and on a thread's first call the record's memory and the
// slot's setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "load_rows.h"
#include "qkRN/Frame.h"
#include "qkRN/HandleKey.h"
#include "qkRN/RegText.h"

namespace {

using loadtest::Handles;
using loadtest::Kind;
using loadtest::Row;
using loadtest::Rule;
using loadtest::World;
using qk::platform::Call;

constexpr size_t kKinds = static_cast<size_t>(Call::Count);
using Counts = std::array<int, kKinds>;

void Add(Counts& c, Call k, int n = 1) { c[static_cast<size_t>(k)] += n; }

// Every kind's count so far.
Counts CountsNow(loadtest::FakePlatform& fake) {
  Counts c{};
  for (size_t k = 0; k < kKinds; ++k) c[k] = fake.CountOf(static_cast<Call>(k));
  return c;
}

// The calls of each kind made since `base`.
Counts CountsSince(loadtest::FakePlatform& fake, const Counts& base) {
  Counts c = CountsNow(fake);
  for (size_t k = 0; k < kKinds; ++k) c[k] -= base[k];
  return c;
}

// One helper-window lookup (registry, then class search when the value is
// 0). keyOpen: the handle key is kept open already (set once it is).
void Lookup(Counts& c, Handles h, bool& keyOpen) {
  switch (h) {
    case Handles::Registry:
    case Handles::ClassOnly:
      if (!keyOpen) Add(c, Call::OpenKey);  // kept from here on: no close
      keyOpen = true;
      Add(c, Call::QueryValue);  // a handle value fits the first read
      if (h == Handles::ClassOnly) Add(c, Call::FindWindow);  // the value is missing
      break;
    case Handles::NoKey:
    case Handles::None:
      Add(c, Call::OpenKey);     // looked for again at every lookup
      Add(c, Call::FindWindow);  // the key did not open: nothing to close
      break;
  }
}

struct Expectation {
  Counts calls{};      // every kind but ThreadId, CompareNoCase, IsLeadByte
  int tokenReads = 0;  // ThreadId calls beyond the log prefixes
  bool split = false;  // a comma list is split (lead-byte tests allowed)
};

// The budget of one call; keyOpen: an earlier call left the handle key open
// (set when this call opens it); statusMade: an earlier call of the thread
// made its status record (set when this call makes it).
Expectation Expect(const Row& row, const World& w, bool& keyOpen, bool& statusMade) {
  Expectation e;
  Counts& c = e.calls;
  Add(c, Call::TickCount, 2);
  Add(c, Call::TlsGet);
  if (!statusMade) {
    Add(c, Call::AllocBlock);
    Add(c, Call::TlsSet);
    statusMade = true;
  }
  // The member file's paths are formed before the gate.
  if (row.kind == Kind::Member) Add(c, Call::ExePath);
  if (row.gated && !w.registered) return e;
  const bool windows = w.handles != Handles::None;
  const bool query =
      row.kind == Kind::Activation || row.kind == Kind::SomeStr || row.kind == Kind::DatAttr;
  if (row.kind == Kind::Member) Add(c, Call::FileExists);  // the server marker
  int lookups = (!windows && row.rule == Rule::CashierThenServer) ? 2 : 1;
  for (int i = 0; i < lookups; ++i) Lookup(c, w.handles, keyOpen);
  if (query) {
    e.tokenReads = 1;
    Add(c, Call::ProcessId);
    // An earlier call's value under the reply name is removed unread,
    // through the mailbox handle the call keeps until its end.
    Add(c, Call::OpenKey);
    Add(c, Call::DeleteValue);
  }
  if (windows) {
    if (row.kind == Kind::Member) {
      Add(c, Call::SendPlain);  // no send lines; the last error for the status
      Add(c, Call::GetLastError);
    } else {
      Add(c, Call::SendCopyData);
      Add(c, Call::GetLastError);
    }
  }
  // A reply is looked for only after a delivered request: the activation
  // whatever the answer, the text queries after a nonzero answer (the host
  // gives the length). Every helper of these worlds answers in time.
  const bool lookForReply = query && windows;
  const bool replyThere = windows && w.reply;
  if (lookForReply) {
    Add(c, Call::QueryValue);  // a reply of a few lines fits the first read
    if (replyThere) Add(c, Call::DeleteValue);
  }
  if (query) Add(c, Call::CloseKey);  // the mailbox handle, once
  e.split = lookForReply && replyThere && (row.kind == Kind::Activation || row.kind == Kind::DatAttr);
  if (row.kind == Kind::Member && windows) {
    Add(c, Call::FileExists);  // mem.dat
    if (w.reply) {
      Add(c, Call::OpenFileExclusive);
      Add(c, Call::FileSize);
      Add(c, Call::ReadFile);
      Add(c, Call::CloseFile);  // delete-on-close: the close consumes it
    }
  }
  return e;
}

const World kWorlds[] = {
    {true, Handles::Registry, true},   {true, Handles::ClassOnly, true},
    {true, Handles::NoKey, true},      {true, Handles::None, true},
    {true, Handles::Registry, false},  {true, Handles::ClassOnly, false},
    {false, Handles::Registry, true},
};

class BudgetTest : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

// The first call after load and the next one, each in a freshly staged
// world (new windows, values and replies; the same keys).
TEST_P(BudgetTest, CallsOnTheMainPath) {
  const Row& row = loadtest::Rows()[std::get<0>(GetParam())];
  const World& w = kWorlds[std::get<1>(GetParam())];
  qk::fake::FakeScope scope;
  loadtest::FakePlatform& fake = scope.fake();
  qk::LibraryStart();
  if (w.registered) qk::SetRegistered();
  bool keyOpen = false;
  bool statusMade = false;
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "second call" : "first call");
    loadtest::HostLog host;
    loadtest::StageWorld(fake, w, host);
    loadtest::CallerBuffer buffer(row.size);
    const std::string before = buffer.Bytes();
    fake.TakeLines();
    fake.calls.clear();
    const Counts base = CountsNow(fake);

    int32_t result = loadtest::CallRow(row, buffer);

    std::vector<std::string> lines = fake.TakeLines();
    const Counts got = CountsSince(fake, base);
    Expectation e = Expect(row, w, keyOpen, statusMade);
    // Kept once a lookup found the key.
    EXPECT_EQ(qk::KeptHandleKey() != 0, keyOpen);
    const int n = static_cast<int>(lines.size());

    // Every kind at once, so that one failure shows the whole budget.
    std::string diff;
    for (size_t k = 0; k < kKinds; ++k) {
      Call kind = static_cast<Call>(k);
      int want = e.calls[k];
      if (kind == Call::ThreadId) want = n + e.tokenReads;
      if (kind == Call::CompareNoCase) want = 0;
      if (kind == Call::IsLeadByte) {
        int most = e.split ? static_cast<int>(host.replyBytes) : 0;
        if (got[k] > most)
          diff += std::string(" ") + qk::platform::CallName(kind) + ": " + std::to_string(got[k]) +
                  " > " + std::to_string(most);
        continue;
      }
      if (got[k] != want)
        diff += std::string(" ") + qk::platform::CallName(kind) + ": " + std::to_string(got[k]) +
                " (budget " + std::to_string(want) + ")";
    }
    EXPECT_EQ(diff, "") << row.name << " in " << loadtest::WorldName(w);

    EXPECT_EQ(static_cast<uint32_t>(result), loadtest::CleanResult(row, w));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[2468]返回:" + std::to_string(static_cast<uint32_t>(result)));
    // Nothing is left open but the handle key, and that only once a lookup
    // found it.
    EXPECT_EQ(fake.strayKeys(), 0);
    EXPECT_EQ(fake.openFiles(), 0);
    // No key but that one and a query's mailbox handle (kept from the
    // removal of an earlier value to the read), and no file, is held while
    // the library waits for a helper window.
    const bool query =
        row.kind == Kind::Activation || row.kind == Kind::SomeStr || row.kind == Kind::DatAttr;
    const bool sent = got[static_cast<size_t>(Call::SendCopyData)] > 0;  // by this call
    EXPECT_EQ(host.keysOpenAtSend, query && sent ? 1 : 0);
    EXPECT_EQ(host.filesOpenAtSend, 0);
    if (row.kind == Kind::OneWay || row.kind == Kind::Register) {
      EXPECT_EQ(buffer.Bytes(), before) << "a one-way export never writes into the record";
    }
  }
  // The detach closes the kept key, and nothing else is open.
  const int closes = fake.CountOf(Call::CloseKey);
  const bool kept = qk::KeptHandleKey() != 0;
  qk::DetachHandler(0);
  EXPECT_EQ(fake.CountOf(Call::CloseKey) - closes, kept ? 1 : 0);
  EXPECT_EQ(fake.openKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, BudgetTest,
    ::testing::Combine(::testing::Range<size_t>(0, loadtest::Rows().size()),
                       ::testing::Range<size_t>(0, std::size(kWorlds))),
    [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
      std::string name = loadtest::RowName(std::get<0>(info.param)) + "_" +
                         loadtest::WorldName(kWorlds[std::get<1>(info.param)]);
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The budget holds per call, not just on average: once the first call has
// opened the handle key, every later call in the same process makes
// exactly the calls of the one before (nothing accumulates), and the first
// made those calls and the key's one open.
TEST(Budget, RepeatedCallsCostTheSame) {
  qk::fake::FakeScope scope;
  loadtest::FakePlatform& fake = scope.fake();
  qk::LibraryStart();
  qk::SetRegistered();
  loadtest::HostLog host;
  World w;
  w.reply = true;
  bool opened = false;
  bool statusMade = false;
  for (const Row& row : loadtest::Rows()) {
    std::vector<Call> first, second, third;
    for (std::vector<Call>* out : {&first, &second, &third}) {
      loadtest::StageWorld(fake, w, host);  // a fresh pair of windows and replies
      loadtest::CallerBuffer buffer(row.size);
      fake.calls.clear();
      loadtest::CallRow(row, buffer);
      *out = fake.calls;
    }
    EXPECT_EQ(second, third) << row.name;
    if (!opened) {
      // The library's first lookup: the key is opened there, once.
      auto at = std::find(first.begin(), first.end(), Call::OpenKey);
      ASSERT_NE(at, first.end()) << row.name;
      first.erase(at);
      opened = true;
    }
    if (!statusMade) {
      // The thread's first call: its status record is made, once.
      for (Call made : {Call::AllocBlock, Call::TlsSet}) {
        auto at = std::find(first.begin(), first.end(), made);
        ASSERT_NE(at, first.end()) << row.name;
        first.erase(at);
      }
      statusMade = true;
    }
    EXPECT_EQ(first, second) << row.name;
  }
  EXPECT_EQ(fake.strayKeys(), 0);
  EXPECT_NE(qk::KeptHandleKey(), 0u);
  qk::DetachHandler(0);
  EXPECT_EQ(fake.openKeys(), 0);
}

// A value too large for the first query costs one query more and nothing
// else: each published handle padded with blanks past the first read, for
// every export, against the same export in the same world unpadded.
TEST(Budget, ALargeValueCostsOneQueryMore) {
  const char* const kHandleKey = "Software\\Brivane\\qkrn";
  for (const Row& row : loadtest::Rows()) {
    Counts plain{}, padded{};
    int lookups = 0;
    for (Counts* out : {&plain, &padded}) {
      qk::fake::FakeScope scope;
      loadtest::FakePlatform& fake = scope.fake();
      qk::LibraryStart();
      qk::SetRegistered();
      loadtest::HostLog host;
      World w;
      loadtest::StageWorld(fake, w, host);
      if (out == &padded) {
        for (const char* name : {"CslHnd", "SvrHnd"}) {
          auto v = fake.GetValue(qk::platform::RegRoot::CurrentUser, kHandleKey, name);
          ASSERT_TRUE(v.has_value());
          v->data = std::string(qk::kHandleFirstRead, ' ') + v->data;
          fake.SetValue(qk::platform::RegRoot::CurrentUser, kHandleKey, name, *v);
        }
      }
      loadtest::CallerBuffer buffer(row.size);
      fake.TakeLines();
      fake.calls.clear();
      const Counts base = CountsNow(fake);
      loadtest::CallRow(row, buffer);
      *out = CountsSince(fake, base);
      // Each handle lookup logs the registry's value once.
      if (out == &plain)
        for (const std::string& line : fake.TakeLines())
          if (line.find("获取注册表中的") != std::string::npos) ++lookups;
      qk::DetachHandler(0);
    }
    Counts want = plain;
    Add(want, Call::QueryValue, lookups);  // one more per handle value read
    for (size_t k = 0; k < kKinds; ++k)
      EXPECT_EQ(padded[k], want[k]) << row.name << ": " << qk::platform::CallName(static_cast<Call>(k));
  }
}

}  // namespace
