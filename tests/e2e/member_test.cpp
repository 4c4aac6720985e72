// GetMember under Wine: the real library against the stand-in helper windows,
// which answer the private message 2552 and leave mem.dat beside this
// program (the host runs in this process, so the caller's folder is ours).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "MemberFile.h"
#include "qkRN/Scramble.h"

namespace {

using Lines = std::vector<std::string>;
using GetMemberFn = int32_t(__stdcall*)(void*, int32_t, int32_t*);
using RegisterFn = int32_t(__stdcall*)(const void*);

constexpr unsigned char kPoison = 0xbd;
constexpr int32_t kUntouched = static_cast<int32_t>(0xdeadbeef);

std::string MemPath() { return e2e::ExeDir() + "mem.dat"; }
std::string MarkerPath() { return e2e::ExeDir() + "qkServer.exe"; }
bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  ::CloseHandle(h);
}

// The system's text for an error, as the library's platform layer gives it:
// without the trailing full stop and line end.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string s;
  if (n != 0 && text != nullptr) s.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == '.')) s.pop_back();
  return s;
}

class MemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::ClearHandles();
    ::SetFileAttributesA(MemPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(MemPath().c_str());
    ::DeleteFileA(MarkerPath().c_str());
    host_ = std::make_unique<e2e::Host>();
    ASSERT_TRUE(host_->started());
    (*host_)->SetRule(2539, qkhost::Rule{0, 0});
    files_ = qkhost::InstallMemberFile(**host_);
    lib_ = std::make_unique<e2e::QkLib>();
    ASSERT_TRUE(lib_->loaded());
    get_ = lib_->Get<GetMemberFn>("GetMember");
    ASSERT_NE(get_, nullptr);
    Register();
    std::memset(buffer_, kPoison, sizeof buffer_);
    log_.Mark();
  }
  void TearDown() override {
    lib_.reset();
    files_->Release();
    host_.reset();
    e2e::ClearHandles();
    ::DeleteFileA(MemPath().c_str());
    ::DeleteFileA(MarkerPath().c_str());
  }

  void Register() {
    unsigned char record[491] = {};
    lib_->Get<RegisterFn>("RegisterToQK")(record);
    (*host_)->Take();
  }
  void Members(const std::string& text, bool raw = false) {
    qkhost::MemberFileOptions o;
    o.text = text;
    o.raw = raw;
    files_->Set(o);
  }
  int32_t Call(int32_t capacity) { return get_(buffer_, capacity, &length_); }
  std::string Handle(qkhost::Side side) { return e2e::HandleText((*host_)->Window(side)); }
  Lines CashierLines(const Lines& middle, int32_t result) {
    std::string h = Handle(qkhost::Side::Cashier);
    Lines l{"Rn 收到GetMember", "获取注册表中的Csl窗口句柄:" + h, "查找Qikon窗口返回:" + h};
    l.insert(l.end(), middle.begin(), middle.end());
    l.push_back("返回:" + std::to_string(static_cast<uint32_t>(result)));
    return l;
  }
  bool BufferUntouchedFrom(size_t from) const {
    for (size_t i = from; i < sizeof buffer_; ++i)
      if (buffer_[i] != kPoison) return false;
    return true;
  }
  // The private messages the windows got since the last look.
  std::vector<qkhost::Received> Messages() {
    std::vector<qkhost::Received> got = (*host_)->Take();
    for (const auto& r : got) EXPECT_EQ(r.message, 2552u);
    return got;
  }

  std::unique_ptr<e2e::Host> host_;
  std::shared_ptr<qkhost::MemberFile> files_;
  std::unique_ptr<e2e::QkLib> lib_;
  GetMemberFn get_ = nullptr;
  e2e::LogFile log_;
  unsigned char buffer_[64];
  int32_t length_ = kUntouched;
};

// GetMember called with the stack at each 4-byte offset from a 16-byte
// boundary, as callers of the 32-bit Windows ABI (MSVC, Delphi) may leave it:
// the unscrambler's sixteen-byte path must not take the stack's alignment
// for granted. Offset 4 is what this compiler's own callers give.
int32_t CallWithStackAt(GetMemberFn f, void* buffer, int32_t capacity, int32_t* length, uint32_t offset) {
  struct Args {
    GetMemberFn f;
    void* buffer;
    int32_t capacity;
    int32_t* length;
    uint32_t offset;
  } a{f, buffer, capacity, length, offset};
  int32_t result;
  // Everything through ebx (kept by the callee): the stack moves under it.
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub 16(%%ebx), %%esp\n\t"
      "push 12(%%ebx)\n\t"
      "push 8(%%ebx)\n\t"
      "push 4(%%ebx)\n\t"
      "call *(%%ebx)\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(result)
      : "b"(&a)
      : "esi", "ecx", "edx", "memory", "cc");
  return result;
}

TEST_F(MemberTest, CallerStackAlignedToFourBytesOnly) {
  const std::string text = "8001234,Zhang;8001235,Li;8001236,Wang;8001237,Zhao;800123";
  ASSERT_GE(text.size(), 48u);
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE("stack offset " + std::to_string(offset));
    Members(text);
    std::memset(buffer_, kPoison, sizeof buffer_);
    length_ = kUntouched;
    EXPECT_EQ(CallWithStackAt(get_, buffer_, sizeof buffer_, &length_, offset), 0);
    ASSERT_EQ(length_, static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), text.size()), text);
    EXPECT_TRUE(BufferUntouchedFrom(text.size()));
    Messages();
  }
}

TEST_F(MemberTest, ExportedUndecoratedAtOrdinal7) {
  EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(lib_->module(), "GetMember")),
            reinterpret_cast<void*>(::GetProcAddress(lib_->module(), MAKEINTRESOURCEA(7))));
  EXPECT_EQ(::GetProcAddress(lib_->module(), "GetMember@12"), nullptr);
}

TEST_F(MemberTest, GateClosedSendsNothing) {
  lib_->Unload();
  lib_->Load();  // the flag is clear again
  get_ = lib_->Get<GetMemberFn>("GetMember");
  Members("never read");
  WriteBytes(MemPath(), "left alone");
  log_.Mark();
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(log_.OwnLines(), (Lines{"Rn 收到GetMember", "向Qikon注册失败不发送消息", "返回:1"}));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(length_, kUntouched);
  EXPECT_EQ(e2e::ReadFileBytes(MemPath()), "left alone");
}

TEST_F(MemberTest, CopiesTheMemberTextAndConsumesTheFile) {
  const std::string text = "张三,001;李四,002;王五,003";
  Members(text);
  EXPECT_EQ(Call(64), 0);
  EXPECT_EQ(log_.OwnLines(), CashierLines({}, 0));
  ASSERT_EQ(length_, static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), text.size()), text);
  EXPECT_TRUE(BufferUntouchedFrom(text.size()));
  EXPECT_FALSE(Exists(MemPath()));
  std::vector<qkhost::Received> got = Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].side, qkhost::Side::Cashier);
  EXPECT_TRUE(got[0].bytes.empty());
}

TEST_F(MemberTest, MarkerChoosesTheServerAndItsAbsenceTheCashier) {
  for (bool marker : {true, false}) {
    SCOPED_TRACE(marker ? "marker present" : "marker absent");
    if (marker) WriteBytes(MarkerPath(), "MZ");
    else ::DeleteFileA(MarkerPath().c_str());
    Members("x");
    log_.Mark();
    EXPECT_EQ(Call(64), 0);
    qkhost::Side side = marker ? qkhost::Side::Server : qkhost::Side::Cashier;
    std::string h = Handle(side);
    EXPECT_EQ(log_.OwnLines(),
              (Lines{"Rn 收到GetMember",
                     std::string(marker ? "获取注册表中的Svr窗口句柄:" : "获取注册表中的Csl窗口句柄:") + h,
                     "查找Qikon窗口返回:" + h, "返回:0"}));
    std::vector<qkhost::Received> got = Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].side, side);
  }
}

TEST_F(MemberTest, Handle32IsNoWindowAnd33IsSentTo) {
  WriteBytes(MemPath(), "left alone");
  qkhost::HelperHost::PublishValue("CslHnd", "32");
  EXPECT_EQ(Call(64), 1);
  Lines lines = log_.OwnLines();
  EXPECT_EQ(lines, (Lines{"Rn 收到GetMember", "获取注册表中的Csl窗口句柄:32", "查找Qikon窗口返回:32",
                          "返回:1"}));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(e2e::ReadFileBytes(MemPath()), "left alone");
  EXPECT_EQ(length_, kUntouched);

  // 33 is sent to. Which window, if any, the system finds behind the bare
  // number is its own affair (Wine matches it to the first entry of its
  // window table); what happens there decides the rest: an answer of 0
  // lets the library read the file, a failed send leaves the result 1.
  const HWND h33 = reinterpret_cast<HWND>(static_cast<uintptr_t>(33));
  char cls[64] = {};
  ::GetClassNameA(h33, cls, sizeof cls);
  const bool ours = std::strcmp(cls, "TfrmHelperCon") == 0 || std::strcmp(cls, "TfrmHelperSvr") == 0;
  DWORD_PTR answer = 0xdeadbeef;
  bool delivered = true;
  if (ours) {
    answer = 0;  // our own helper: it writes the file below and answers 0
    Members("via 33");
  } else {
    delivered = ::SendMessageTimeoutA(h33, 2552, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer) != 0;
    WriteBytes(MemPath(), qk::ScrambleWithSeed("via 33", "", 0x21));
  }
  RecordProperty("handle33", ours ? std::string("a host window")
                                  : delivered ? "answered " + std::to_string(answer) : "send failed");
  qkhost::HelperHost::PublishValue("CslHnd", "33");
  log_.Mark();
  const bool read = delivered && answer == 0;
  const int32_t want = read ? 0 : (delivered ? static_cast<int32_t>(answer) : 1);
  EXPECT_EQ(Call(64), want) << "delivered=" << delivered << " answer=" << answer;
  EXPECT_EQ(log_.OwnLines(), (Lines{"Rn 收到GetMember", "获取注册表中的Csl窗口句柄:33",
                                    "查找Qikon窗口返回:33", "返回:" + std::to_string(want)}));
  EXPECT_EQ(Messages().size(), ours ? 1u : 0u);
  EXPECT_EQ(Exists(MemPath()), !read);
  if (read) {
    EXPECT_EQ(length_, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), 6), "via 33");
  } else {
    EXPECT_EQ(length_, kUntouched);
  }
}

TEST_F(MemberTest, OtherAnswerIsTheResultAndTheFileIsLeftAlone) {
  qkhost::MemberFileOptions o;
  o.answer = 7;
  files_->Set(o);
  WriteBytes(MemPath(), "  not even scrambled  ");
  EXPECT_EQ(Call(64), 7);
  EXPECT_EQ(log_.OwnLines(), CashierLines({}, 7));
  EXPECT_EQ(e2e::ReadFileBytes(MemPath()), "  not even scrambled  ");
  EXPECT_EQ(length_, kUntouched);
  EXPECT_TRUE(BufferUntouchedFrom(0));
}

TEST_F(MemberTest, CapacityEqualCopiesOneLessOrNegativeTellsTheLength) {
  const std::string text = "twelve bytes";
  struct Case {
    int32_t capacity;
    int32_t result;
  };
  for (Case c : {Case{12, 0}, Case{11, 2}, Case{-1, 2}}) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    std::memset(buffer_, kPoison, sizeof buffer_);
    length_ = kUntouched;
    Members(text);
    log_.Mark();
    EXPECT_EQ(Call(c.capacity), c.result);
    EXPECT_EQ(log_.OwnLines(), CashierLines({}, c.result));
    EXPECT_EQ(length_, 12);
    if (c.result == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), 12), text);
      EXPECT_TRUE(BufferUntouchedFrom(12));  // no NUL after the text
    } else {
      EXPECT_TRUE(BufferUntouchedFrom(0));
    }
    EXPECT_FALSE(Exists(MemPath()));
  }
}

TEST_F(MemberTest, FileContentsAsTheLibraryReadsThem) {
  const std::string s = qk::ScrambleWithSeed("abc", "", 0x3C);
  std::string bad = s;
  bad[5] = 'G';
  struct Case {
    const char* name;
    std::string file;
    int32_t result;
    std::string text;
    Lines middle;
  };
  const std::vector<Case> cases = {
      {"spaces and line ends around", "\r\n  " + s + " \r\n\r\n", 0, "abc", {}},
      {"a NUL inside ends the text", s.substr(0, 6) + std::string(1, '\0') + s.substr(6), 0, "ab", {}},
      {"empty", "", 1, "", {"GetMember Mem Null"}},
      {"only line ends", "\r\n\r\n", 1, "", {"GetMember Mem Null"}},
      {"malformed", bad, 1, "",
       {"GetMember Error: '$" + bad.substr(4, 2) + "' is not a valid integer value"}},
      {"two characters", "3C", 1, "", {"GetMember Error: '$' is not a valid integer value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(buffer_, kPoison, sizeof buffer_);
    length_ = kUntouched;
    Members(c.file, /*raw=*/true);
    log_.Mark();
    EXPECT_EQ(Call(64), c.result);
    EXPECT_EQ(log_.OwnLines(), CashierLines(c.middle, c.result));
    if (c.result == 0) {
      ASSERT_EQ(length_, static_cast<int32_t>(c.text.size()));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), c.text.size()), c.text);
      EXPECT_TRUE(BufferUntouchedFrom(c.text.size()));
    } else {
      EXPECT_EQ(length_, kUntouched);
      EXPECT_TRUE(BufferUntouchedFrom(0));
    }
    EXPECT_FALSE(Exists(MemPath())) << "consumed";
  }
}

TEST_F(MemberTest, FileHeldOpenIsAnOpenFailureAndStays) {
  qkhost::MemberFileOptions o;
  o.text = "held";
  o.holdOpen = true;
  files_->Set(o);
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(log_.OwnLines(),
            CashierLines({"GetMember Error: Cannot open file \"" + MemPath() + "\". " +
                          SystemText(ERROR_SHARING_VIOLATION)},
                         1));
  EXPECT_EQ(length_, kUntouched);
  files_->Release();
  EXPECT_TRUE(Exists(MemPath())) << "never opened, so not deleted";
  // Released, the next call reads it (the host answers without writing).
  (*host_)->SetHandler(2552, [](const qkhost::Received&) { return 0u; });
  EXPECT_EQ(Call(64), 0);
  EXPECT_EQ(length_, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), 4), "held");
  EXPECT_FALSE(Exists(MemPath()));
}

TEST_F(MemberTest, NoFileIsResultOneWithoutALine) {
  files_->Set(qkhost::MemberFileOptions{});
  // The host answers 0 but its file is taken away before the library looks.
  (*host_)->SetHandler(2552, [](const qkhost::Received&) {
    ::DeleteFileA(MemPath().c_str());
    return 0u;
  });
  EXPECT_EQ(Call(64), 1);
  EXPECT_EQ(log_.OwnLines(), CashierLines({}, 1));
  EXPECT_EQ(length_, kUntouched);
}

TEST_F(MemberTest, NullLengthAsksNothing) {
  Members("abc");
  EXPECT_EQ(get_(buffer_, 64, nullptr), 1);
  EXPECT_EQ(log_.OwnLines(), (Lines{"Rn 收到GetMember", "返回:1"}));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(BufferUntouchedFrom(0));
}

// The file is consumed by the library's own handle (delete-on-close), so
// only the file that was read goes. The host's writer here waits in a loop
// for the library to let go of mem.dat and writes its next list at once,
// sharing everything (as a writer that keeps its file open while the
// library looks would): that list must still be there after the call. A
// round counts only when the writer saw the library hold the file; the
// list read is large, so that the hold lasts a while.
TEST_F(MemberTest, AFreshFileWrittenOnceTheReadFileIsClosedStays) {
  const std::string first(3000000, 'f');
  const std::string fresh = "the next list";
  const std::string freshFile = qk::ScrambleWithSeed(fresh, "", 0x33);
  int conclusive = 0;
  for (int round = 0; round < 8 && conclusive < 2; ++round) {
    struct Writer {
      std::atomic<bool> sawHold{false}, wrote{false}, early{false};
      HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    };
    auto w = std::make_shared<Writer>();
    const std::string firstFile = qk::ScrambleWithSeed(first, "", static_cast<uint8_t>(round));
    (*host_)->SetHandler(2552, [w, firstFile, freshFile](const qkhost::Received&) {
      WriteBytes(MemPath(), firstFile);
      std::thread([w, freshFile] {
        ::Sleep(1);
        const DWORD until = ::GetTickCount() + 5000;
        bool first = true;
        while (::GetTickCount() < until) {
          HANDLE h = ::CreateFileA(MemPath().c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
          if (h == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_SHARING_VIOLATION) w->sawHold = true;
            first = false;
            continue;
          }
          if (first) w->early = true;  // before the library opened it
          DWORD n = 0;
          ::WriteFile(h, freshFile.data(), static_cast<DWORD>(freshFile.size()), &n, nullptr);
          ::Sleep(20);  // the writer still has it open a while
          ::CloseHandle(h);
          w->wrote = true;
          break;
        }
        ::SetEvent(w->done);
      }).detach();
      return 0u;
    });
    std::vector<unsigned char> big(first.size(), kPoison);
    int32_t length = kUntouched;
    const int32_t r = get_(big.data(), static_cast<int32_t>(big.size()), &length);
    ASSERT_EQ(::WaitForSingleObject(w->done, 10000), WAIT_OBJECT_0);
    ::CloseHandle(w->done);
    if (!w->sawHold || w->early || !w->wrote || length != static_cast<int32_t>(first.size())) {
      ::DeleteFileA(MemPath().c_str());
      continue;
    }
    ++conclusive;
    EXPECT_EQ(r, 0) << "round " << round;
    EXPECT_EQ(length, static_cast<int32_t>(first.size()));
    EXPECT_EQ(e2e::ReadFileBytes(MemPath()), freshFile) << "round " << round << ": the next list was deleted";
    ::DeleteFileA(MemPath().c_str());
  }
  EXPECT_GE(conclusive, 1) << "the writer never saw the library hold the file";
  std::printf("[ member ] %d rounds with the writer waiting on the library's hold\n", conclusive);
}

// The cases of consumption: every way out of a call that opened the file
// removes it; an open that fails (held without sharing, read-only) leaves
// it.
struct ConsumeCase {
  const char* name;
  std::string file;  // as it stands on disk
  int32_t capacity;
  bool readOnly;
  int32_t result;
  bool stays;
};

class MemberConsumeTest : public MemberTest, public ::testing::WithParamInterface<ConsumeCase> {};

TEST_P(MemberConsumeTest, EveryOpenedFileIsConsumedAndAFailedOpenLeavesIt) {
  const ConsumeCase& c = GetParam();
  const std::string file = c.file;
  const bool readOnly = c.readOnly;
  (*host_)->SetHandler(2552, [file, readOnly](const qkhost::Received&) {
    ::SetFileAttributesA(MemPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteBytes(MemPath(), file);
    if (readOnly) ::SetFileAttributesA(MemPath().c_str(), FILE_ATTRIBUTE_READONLY);
    return 0u;
  });
  EXPECT_EQ(Call(c.capacity), c.result);
  EXPECT_EQ(Exists(MemPath()), c.stays);
  ::SetFileAttributesA(MemPath().c_str(), FILE_ATTRIBUTE_NORMAL);  // for the next test
  if (c.readOnly) {
    EXPECT_EQ(log_.OwnLines(), CashierLines({"GetMember Error: Cannot open file \"" + MemPath() +
                                             "\". " + SystemText(ERROR_ACCESS_DENIED)},
                                            1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MemberConsumeTest,
    ::testing::Values(ConsumeCase{"Copied", qk::ScrambleWithSeed("abc", "", 1), 64, false, 0, false},
                      ConsumeCase{"TooSmall", qk::ScrambleWithSeed("abc", "", 1), 2, false, 2, false},
                      ConsumeCase{"MemNull", " \r\n", 64, false, 1, false},
                      ConsumeCase{"Malformed", "$", 64, false, 1, false},
                      ConsumeCase{"ReadOnlyDoesNotOpenAndStays", qk::ScrambleWithSeed("abc", "", 1), 64,
                                  true, 1, true}),
    [](const ::testing::TestParamInfo<ConsumeCase>& i) { return std::string(i.param.name); });

}  // namespace
