// Under load: fifteen caller threads call a mix of all twenty exports at
// once against the stand-in host, the three reply queries on every thread
// at the same moment, while registration happens. It shows that no call is
// lost or answered with another thread's answer or reply, that every call's
// log lines are there, whole and in order, for its own thread, that every
// call started after RegisterToQK returned passes the gate, that the call
// status each thread asks for right after each call is that call's own
// (its export, result, outcome, code and window), and that no
// registry key or file is left open (counted by the test build of the
// library, qkRN_diag.dll, in its platform layer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Base64/Base64.h"
#include "ChildProcess.h"
#include "E2eSupport.h"
#include "load_exports.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"

namespace {

using load::Kind;
using load::Row;

constexpr int kThreads = 15;
constexpr int kRounds = 5;  // rounds of all twenty exports per thread

class Barrier {
 public:
  explicit Barrier(int n) : n_(n) {}
  void Wait() {
    std::unique_lock<std::mutex> g(m_);
    int gen = gen_;
    if (++count_ == n_) {
      count_ = 0;
      ++gen_;
      cv_.notify_all();
    } else {
      cv_.wait(g, [&] { return gen != gen_; });
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_, count_ = 0, gen_ = 0;
};

struct CallRun {
  const Row* row = nullptr;
  std::string tag;
  std::vector<uint8_t> sent;   // the record as the caller filled it
  std::vector<uint8_t> after;  // and after the call
  int32_t result = 0;
  int32_t length = 0;
  bool afterRegistration = false;  // started after RegisterToQK returned
  std::string leftover;  // reply names of this thread still in the mailbox after the call
  int32_t statusRc = 99;  // GetLastCallStatus right after the call, on the same thread
  QkrnCallStatus status{};
};

struct ThreadRun {
  DWORD tid = 0;
  std::string token;
  std::vector<CallRun> calls;
};

std::string TextAt(const std::vector<uint8_t>& b, size_t at, size_t width) {
  std::string s;
  for (size_t i = at; i < at + width && i < b.size() && b[i] != 0; ++i) s += static_cast<char>(b[i]);
  return s;
}
int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return static_cast<int32_t>(v);
}

// The stand-in host's answers: one-way messages get the hash of their block;
// the queries get a reply naming the request's tag and token; the member
// message gets a fresh mem.dat.
class StressHost {
 public:
  StressHost() : host_() {}
  bool Start() {
    if (!host_.started()) return false;
    for (const Row& row : load::Exports()) {
      uint32_t code = row.code;
      if (load::IsQuery(row.kind) || row.kind == Kind::Member) continue;
      host_->SetHandler(code, [](const qkhost::Received& r) {
        return load::Fnv(r.bytes.data(), r.bytes.size());
      });
    }
    host_->SetHandler(2545, [](const qkhost::Received& r) {
      std::string tag = load::TokenIn(r.bytes, 0), token = load::TokenIn(r.bytes, 31);
      std::string reply = "x," + tag + "," + token +
                          ",i3,4,5,i6,7,i8,i9,i10,i11,i12,13,i14,15,s0,s1";
      e2e::WriteReply("GetActInfo" + token, qk::Base64Encode(reply));
      return load::Fnv(tag);
    });
    host_->SetHandler(2549, [](const qkhost::Received& r) {
      std::string tag = load::TokenIn(r.bytes, 0), token = load::TokenIn(r.bytes, 512);
      std::string reply = tag + "|" + token;
      e2e::WriteReply("GetSomeStrRst" + token, qk::Base64Encode(reply));
      return static_cast<uint32_t>(reply.size());
    });
    host_->SetHandler(2551, [](const qkhost::Received& r) {
      std::string tag = load::TokenIn(r.bytes, 101), token = load::TokenIn(r.bytes, 0);
      std::string reply = tag + "," + token + ",x";
      e2e::WriteReply("GetDATAttrRst" + token, qk::Base64Encode(reply));
      return static_cast<uint32_t>(reply.size());
    });
    host_->SetHandler(2552, [this](const qkhost::Received&) {
      std::string text;
      {
        std::lock_guard<std::mutex> g(lock_);
        text = "members-" + std::to_string(++members_) + ";" + std::string(64, 'm');
      }
      std::string scrambled = qk::ScrambleWithSeed(text, "", static_cast<uint8_t>(members_ * 37));
      HANDLE f = ::CreateFileA((e2e::ExeDir() + "mem.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        ::WriteFile(f, scrambled.data(), static_cast<DWORD>(scrambled.size()), &n, nullptr);
        ::CloseHandle(f);
        std::lock_guard<std::mutex> g(lock_);
        written_.insert(text);
      }
      return 0u;  // the list is there (or the library holds the last one)
    });
    return true;
  }
  qkhost::HelperHost& operator*() { return *host_; }
  std::set<std::string> Written() {
    std::lock_guard<std::mutex> g(lock_);
    return written_;
  }

 private:
  e2e::Host host_;
  std::mutex lock_;
  int members_ = 0;
  std::set<std::string> written_;
};

// Matches one call's lines at lines[pos...]; returns the position after
// them, or npos. GetMember may write one "GetMember Error: " line before its
// closing line (the member file is shared by all threads).
size_t MatchCall(const std::vector<std::string>& lines, size_t pos, const load::Expected& e,
                 bool member) {
  size_t at = pos;
  for (size_t i = 0; i < e.size(); ++i) {
    if (member && i + 1 == e.size() && at < lines.size() &&
        lines[at].compare(0, 17, "GetMember Error: ") == 0)
      ++at;
    if (at >= lines.size() || !load::Matches(e[i], lines[at])) return std::string::npos;
    ++at;
  }
  return at;
}

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
  }
  void TearDown() override {
    e2e::ClearReplies();
    ::DeleteFileA((e2e::ExeDir() + "mem.dat").c_str());
  }
};

TEST_F(StressTest, FifteenThreadsAllExportsAtOnce) {
  ASSERT_EQ(::GetFileAttributesA((e2e::ExeDir() + "qkServer.exe").c_str()), INVALID_FILE_ATTRIBUTES)
      << "no server marker beside the test";
  StressHost host;
  ASSERT_TRUE(host.Start());
  load::Handles handles{(*host).WindowValue(qkhost::Side::Cashier),
                        (*host).WindowValue(qkhost::Side::Server)};

  HMODULE lib = ::LoadLibraryA((e2e::ExeDir() + "qkRN_diag.dll").c_str());
  ASSERT_NE(lib, nullptr);
  auto diag = reinterpret_cast<int32_t(__stdcall*)(int32_t*, int32_t*)>(
      reinterpret_cast<void*>(::GetProcAddress(lib, "qkDiagOpenHandles")));
  ASSERT_NE(diag, nullptr);
  for (const Row& row : load::Exports())
    ASSERT_NE(::GetProcAddress(lib, row.name), nullptr) << row.name;
  auto lastStatus = reinterpret_cast<int32_t(__stdcall*)(QkrnCallStatus*)>(
      reinterpret_cast<void*>(::GetProcAddress(lib, "GetLastCallStatus")));
  ASSERT_NE(lastStatus, nullptr);
  int32_t keys = -1, files = -1;
  diag(&keys, &files);
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(files, 0);

  const uint64_t mark = load::LogSize();
  std::atomic<bool> registered{false};
  Barrier barrier(kThreads);
  std::vector<ThreadRun> runs(kThreads);
  const std::vector<Row>& rows = load::Exports();
  std::vector<const Row*> gatedOneWay;
  for (const Row& r : rows)
    if (r.gated && r.kind == Kind::OneWay) gatedOneWay.push_back(&r);

  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ThreadRun& run = runs[static_cast<size_t>(t)];
      run.tid = ::GetCurrentThreadId();
      run.token = load::OwnToken();
      int seq = 0;
      auto call = [&](const Row& row) {
        CallRun c;
        c.row = &row;
        char tag[24];
        std::snprintf(tag, sizeof tag, "T%02dN%04d", t, seq++);
        c.tag = tag;
        c.sent = load::MakeRecord(row, c.tag);
        c.after = c.sent;
        c.length = static_cast<int32_t>(0xdeadbeef);
        c.afterRegistration = registered.load();
        c.result = load::CallExport(lib, row, c.after, &c.length);
        c.status.size = sizeof c.status;
        c.statusRc = lastStatus(&c.status);
        // Every reply is taken by the call it answers, or removed unread:
        // nothing of this thread's is left in the mailbox after any call.
        for (const char* prefix : {"GetActInfo", "GetSomeStrRst", "GetDATAttrRst"})
          if (e2e::ReplyExists(prefix + run.token)) c.leftover += std::string(" ") + prefix;
        run.calls.push_back(std::move(c));
      };
      // Registration, with gated calls racing it on every other thread.
      barrier.Wait();
      if (t == 0) {
        call(load::ExportNamed("RegisterToQK"));
        registered.store(true);
      } else {
        int after = 0;
        for (int i = 0; i < 400 && after < 2; ++i) {
          if (registered.load()) ++after;
          call(*gatedOneWay[static_cast<size_t>(i + t) % gatedOneWay.size()]);
        }
      }
      // The three reply queries on every thread at the same moment.
      barrier.Wait();
      const char* queries[] = {"GetActivation", "qkhcbGetSomeStr", "GetDATAttr"};
      for (int i = 0; i < 3; ++i) call(load::ExportNamed(queries[(i + t) % 3]));
      // Then the whole mix, in an order of each thread's own.
      barrier.Wait();
      for (int r = 0; r < kRounds; ++r)
        for (size_t i = 0; i < rows.size(); ++i)
          call(rows[(i + static_cast<size_t>(t) * 7 + static_cast<size_t>(r) * 3) % rows.size()]);
    });
  }
  for (std::thread& th : threads) th.join();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

  diag(&keys, &files);
  EXPECT_EQ(e2e::ReplyCount(), 0) << "replies left in the mailbox";
  // The host's handle key stays open between lookups; nothing else.
  EXPECT_EQ(keys, 1) << "registry keys left open beside the handle key";
  EXPECT_EQ(files, 0) << "files left open";

  // ---- every call's answer is its own
  const std::set<std::string> members = host.Written();
  std::multiset<uint32_t> expectedBlocks;
  std::map<uint32_t, int> expectedCount;
  size_t total = 0, refused = 0, memberCopied = 0;
  for (const ThreadRun& run : runs) {
    for (const CallRun& c : run.calls) {
      ++total;
      const Row& row = *c.row;
      const std::string what = std::string(row.name) + " " + c.tag;
      const uint32_t r = static_cast<uint32_t>(c.result);
      EXPECT_EQ(c.leftover, "") << what << ": left in the mailbox";
      // The thread's status is this call's, whatever the other threads did.
      EXPECT_EQ(c.statusRc, 0) << what;
      EXPECT_STREQ(c.status.exportName, row.name) << what;
      EXPECT_EQ(c.status.result, c.result) << what;
      // Only the one-way calls that raced registration can have been refused.
      bool wasRefused = row.kind == Kind::OneWay && row.gated && !c.afterRegistration && r == 0;
      if (wasRefused) {
        ++refused;
        EXPECT_EQ(c.after, c.sent) << what;
        EXPECT_EQ(c.status.outcome, QKRN_STATUS_NOT_REGISTERED) << what;
        EXPECT_EQ(c.status.helperCode, 0) << what;
        continue;
      }
      // Sent, to the window of its rule, and answered; a GetMember that
      // found the file taken by another thread's call has none to read.
      const bool memberMissed = row.kind == Kind::Member && r != 0;
      EXPECT_EQ(c.status.outcome, memberMissed ? QKRN_STATUS_NO_MEMBER_FILE : QKRN_STATUS_ANSWERED)
          << what;
      EXPECT_EQ(c.status.helperCode, static_cast<int32_t>(row.code)) << what;
      EXPECT_EQ(c.status.window, row.rule == load::Rule::Server ? handles.server : handles.cashier)
          << what;
      if (row.kind != Kind::Member) ++expectedCount[row.code];
      switch (row.kind) {
        case Kind::Register:
        case Kind::OneWay:
          expectedBlocks.insert(load::WireHash(c.sent));
          EXPECT_EQ(r, row.sendStatus ? 1u : load::WireHash(c.sent)) << what;
          EXPECT_EQ(c.after, c.sent) << what;
          break;
        case Kind::Activation:
          EXPECT_EQ(r, load::Fnv(c.tag)) << what;
          EXPECT_EQ(TextAt(c.after, 0, 31), c.tag) << what;
          EXPECT_EQ(TextAt(c.after, 31, 31), c.tag) << what << ": item 1";
          EXPECT_EQ(TextAt(c.after, 62, 19), run.token) << what << ": item 2, the token";
          EXPECT_EQ(IntAt(c.after, 132), 4) << what;
          EXPECT_EQ(IntAt(c.after, 1796), 0) << what;
          EXPECT_EQ(IntAt(c.after, 1800), 15) << what;
          EXPECT_EQ(TextAt(c.after, 786, 101), "s0") << what;
          break;
        case Kind::SomeStr: {
          std::string reply = c.tag + "|" + run.token;
          EXPECT_EQ(r, reply.size()) << what;
          EXPECT_EQ(TextAt(c.after, 512, 260), reply) << what;
          EXPECT_TRUE(std::equal(c.sent.begin(), c.sent.begin() + 512, c.after.begin())) << what;
          break;
        }
        case Kind::DatAttr: {
          std::string reply = c.tag + "," + run.token + ",x";
          EXPECT_EQ(r, reply.size()) << what;
          EXPECT_EQ(TextAt(c.after, 0, 101), c.tag) << what;
          EXPECT_EQ(TextAt(c.after, 101, 101), run.token) << what;
          EXPECT_EQ(TextAt(c.after, 202, 101), "x") << what;
          for (size_t s = 3; s < 10; ++s) EXPECT_EQ(c.after[s * 101], 0) << what << " slot " << s;
          EXPECT_TRUE(std::equal(c.sent.begin() + 1010, c.sent.end(), c.after.begin() + 1010)) << what;
          break;
        }
        case Kind::Member:
          ++expectedCount[2552];
          if (r == 0) {
            ++memberCopied;
            ASSERT_GT(c.length, 0) << what;
            ASSERT_LE(c.length, static_cast<int32_t>(c.after.size())) << what;
            std::string text(c.after.begin(), c.after.begin() + c.length);
            EXPECT_EQ(members.count(text), 1u) << what << ": \"" << text << "\" was never written";
          } else {
            EXPECT_EQ(r, 1u) << what;
            EXPECT_EQ(static_cast<uint32_t>(c.length), 0xdeadbeefu) << what;
          }
          break;
      }
    }
  }

  // ---- nothing lost: the host got exactly the messages that were sent
  std::multiset<uint32_t> gotBlocks;
  std::map<uint32_t, int> gotCount;
  for (const qkhost::Received& m : (*host).Take()) {
    uint32_t key = m.message == WM_COPYDATA ? m.code : m.message;
    ++gotCount[key];
    const Row* row = nullptr;
    for (const Row& x : rows)
      if (x.code == key) row = &x;
    ASSERT_NE(row, nullptr) << "unknown message " << key;
    if (row->kind == Kind::OneWay || row->kind == Kind::Register)
      gotBlocks.insert(load::Fnv(m.bytes.data(), m.bytes.size()));
    if (m.message == WM_COPYDATA) {
      EXPECT_EQ(m.bytes.size(), row->size + 1) << row->name;
    }
  }
  EXPECT_EQ(gotBlocks, expectedBlocks) << "one-way messages lost, doubled or changed";
  EXPECT_EQ(gotCount, expectedCount);

  // ---- the log: whole lines, each thread's in order, nothing left over
  load::LogRead log = load::ReadLog(mark);
  EXPECT_TRUE(log.broken.empty()) << log.broken.size() << " broken lines, first: "
                                  << (log.broken.empty() ? "" : log.broken[0]);
  std::set<DWORD> workers;
  for (const ThreadRun& run : runs) workers.insert(run.tid);
  size_t refusedInLog = 0;
  size_t strangers = 0;
  for (const load::LogLine& l : log.lines) strangers += workers.count(l.tid) == 0;
  EXPECT_EQ(strangers, 0u) << "lines of threads that made no call";
  for (const ThreadRun& run : runs) {
    std::vector<std::string> lines = load::LinesOf(log, run.tid);
    size_t pos = 0;
    for (const CallRun& c : run.calls) {
      const Row& row = *c.row;
      const uint32_t r = static_cast<uint32_t>(c.result);
      size_t next = std::string::npos;
      if (row.gated && !c.afterRegistration)
        next = MatchCall(lines, pos, load::RefusedLines(row, c.tag), false);
      if (next != std::string::npos) ++refusedInLog;
      if (next == std::string::npos)
        next = MatchCall(lines, pos, load::SentLines(row, c.tag, handles, r, "1", ""),
                         row.kind == Kind::Member);
      if (next == std::string::npos) {
        std::string seen;
        for (size_t i = pos; i < lines.size() && i < pos + 12; ++i) seen += "\n  " + lines[i];
        ADD_FAILURE() << "thread " << run.tid << ", " << row.name << " " << c.tag
                      << (c.afterRegistration ? " (after registration)" : "")
                      << ": lines do not match; from there:" << seen;
        break;
      }
      pos = next;
    }
    EXPECT_EQ(pos, lines.size()) << "thread " << run.tid << ": lines after its last call";
  }

  // ---- qkCaller log reads this run's log back: every call, none cut off,
  // each export as often as it was called, the refusals counted.
  {
    const std::string path = e2e::ExeDir() + "stress-run.log";
    const std::string all = e2e::ReadFileBytes(e2e::LogFile::Path());
    ASSERT_GE(all.size(), mark);
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(f, all.data() + mark, static_cast<DWORD>(all.size() - mark), &written, nullptr);
    ::CloseHandle(f);
    e2e::ChildResult r = e2e::RunChild("qkCaller.exe", "log " + path);
    ::DeleteFileA(path.c_str());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("summary: " + std::to_string(total) + " calls\n"), std::string::npos)
        << r.out.substr(r.out.find("summary:"));
    EXPECT_NE(r.out.find(", refused by the gate " + std::to_string(refusedInLog) + ","), std::string::npos)
        << r.out.substr(r.out.find("summary:"));
    EXPECT_NE(r.out.find(", unfinished 0\n"), std::string::npos) << r.out.substr(r.out.find("summary:"));
    // Per export: the four exports of the one card receipt are told apart
    // by their helper code once sent; refused, the log names two at a time.
    std::map<std::string, size_t> counted;
    size_t at = r.out.find("  calls per export:\n");
    ASSERT_NE(at, std::string::npos);
    for (at = r.out.find('\n', at) + 1; r.out.compare(at, 4, "    ") == 0; at = r.out.find('\n', at) + 1) {
      size_t colon = r.out.find(": ", at);
      counted[r.out.substr(at + 4, colon - at - 4)] = std::stoul(r.out.substr(colon + 2));
    }
    std::map<std::string, size_t> made;
    for (const ThreadRun& run : runs)
      for (const CallRun& c : run.calls) ++made[c.row->name];
    const std::set<std::string> shared = {"BrushCardInfoToQK", "ActivationCard", "AddMember", "BrushSecond"};
    size_t cardCalls = 0, cardCounted = 0;
    for (const auto& m : made) {
      if (shared.count(m.first))
        cardCalls += m.second;
      else
        EXPECT_EQ(counted[m.first], m.second) << m.first;
    }
    for (const auto& c : counted) {
      // "AddMember|BrushSecond": the first name tells the group.
      const std::string first = c.first.substr(0, c.first.find('|'));
      if (shared.count(first)) cardCounted += c.second;
    }
    EXPECT_EQ(cardCounted, cardCalls);
    // The reader's own figures for this run.
    const size_t fail = r.out.find("  failures:"), dur = r.out.find("  duration:");
    if (fail != std::string::npos && dur != std::string::npos)
      std::printf("[ stress ] qkCaller log: %zu calls;%s%s", total,
                  r.out.substr(fail + 1, r.out.find('\n', fail) - fail).c_str(),
                  r.out.substr(dur + 1, r.out.find('\n', dur) - dur).c_str());
  }

  std::printf("[ stress ] %zu calls on %d threads in %lld ms (%zu refused before registration, "
              "%zu member lists copied, %zu log lines)\n",
              total, kThreads, static_cast<long long>(ms), refused, memberCopied, log.lines.size());
  ::FreeLibrary(lib);
}

}  // namespace
