// What the stress and time-out tests share: one row per export (helper code,
// record size, wait, target, gate, result kind, receipt and record lines),
// caller records that carry a per-call tag, the log lines a call must write,
// and a reader of the log file that checks every line is whole.
//
// A new export is one row in Exports().
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

namespace load {

enum class Kind { Register, OneWay, Activation, SomeStr, DatAttr, Member };
enum class Rule { Cashier, CashierThenServer, Server, MemberSide };
enum class Lines { None, Card, ScanServer, Police, Activation };

struct Row {
  const char* name;
  Kind kind;
  uint32_t code;
  uint32_t size;  // record size (GetMember: the buffer's capacity here)
  uint32_t waitMs;
  Rule rule;
  bool gated;
  bool sendStatus;
  const char* receipt;
  Lines lines;
};

inline const std::vector<Row>& Exports() {
  static const std::vector<Row> rows = {
      {"RegisterToQK", Kind::Register, 2539, 491, 1000, Rule::CashierThenServer, false, false, "Rn 收到实名向Qikon注册的消息", Lines::None},
      {"BrushCardInfoToQK", Kind::OneWay, 2540, 167, 1000, Rule::Cashier, true, false, "Rn 收到实名刷卡消息", Lines::Card},
      {"NonlicetUserInfoToQK", Kind::OneWay, 2541, 307, 1000, Rule::Cashier, true, false, "Rn 收到强制下消息", Lines::None},
      {"SMControl", Kind::OneWay, 2542, 35, 1000, Rule::CashierThenServer, true, false, "RN 收到控制字符", Lines::None},
      {"AddMember", Kind::OneWay, 2543, 167, 1000, Rule::Cashier, true, false, "Rn 收到实名刷卡消息", Lines::None},
      {"ActivationCard", Kind::OneWay, 2544, 167, 1000, Rule::Cashier, true, false, "Rn 收到实名刷卡消息", Lines::Card},
      {"GetActivation", Kind::Activation, 2545, 1804, 15000, Rule::Cashier, true, false, "Rn 收到实名获取是否激活消息", Lines::Activation},
      {"GetOnline", Kind::OneWay, 2546, 31, 2000, Rule::Cashier, true, false, "Rn 收到实名获取是否正在上机消息", Lines::None},
      {"GetSomeThing", Kind::OneWay, 2547, 516, 2000, Rule::CashierThenServer, false, false, "Rn 收到实名获取信息消息", Lines::None},
      {"BrushSecond", Kind::OneWay, 2548, 751, 1000, Rule::Cashier, true, false, "Rn 收到实名刷卡消息", Lines::None},
      {"qkhcbGetSomeStr", Kind::SomeStr, 2549, 772, 2000, Rule::CashierThenServer, false, false, "Rn 收到qkhcbGetSomeStr", Lines::None},
      {"qkhcbAddCharge", Kind::OneWay, 2550, 208, 2000, Rule::CashierThenServer, false, false, "Rn 收到qkhcbAddCharge", Lines::None},
      {"GetDATAttr", Kind::DatAttr, 2551, 1014, 15000, Rule::CashierThenServer, false, false, "Rn 收到GetDATAttr", Lines::None},
      {"GetMember", Kind::Member, 2552, 256, 1000, Rule::MemberSide, true, false, "Rn 收到GetMember", Lines::None},
      {"AppUpMachine", Kind::OneWay, 2553, 214, 1000, Rule::Server, true, false, "Rn 收到实名上机消息", Lines::Card},
      {"AppDownMachine", Kind::OneWay, 2554, 167, 1000, Rule::Server, true, false, "Rn 收到实名下机消息", Lines::Card},
      {"SetScanServerIP", Kind::OneWay, 2555, 129, 1000, Rule::Server, true, false, "Rn 收到SetScanServerIP, IsOpen=True", Lines::ScanServer},
      {"AIOBrushCard", Kind::OneWay, 2569, 167, 1000, Rule::Cashier, true, true, "Rn 收到实名一体机刷卡消息", Lines::Card},
      {"AIOBrushSecond", Kind::OneWay, 2570, 751, 1000, Rule::Cashier, true, true, "Rn 收到实名一体机刷二代证消息", Lines::Card},
      {"SetPoliceCenterInfo", Kind::OneWay, 2571, 54, 1000, Rule::Server, true, false, "Rn 收到SetPoliceCenterInfo, IsOpen=False", Lines::Police},
  };
  return rows;
}

inline const Row& ExportNamed(const std::string& name) {
  for (const Row& r : Exports())
    if (name == r.name) return r;
  std::fprintf(stderr, "no row %s\n", name.c_str());
  std::abort();
}

inline bool IsQuery(Kind k) { return k == Kind::Activation || k == Kind::SomeStr || k == Kind::DatAttr; }

// FNV-1a, 32 bits: the stand-in host answers one-way messages with the hash
// of the block it received, so that each answer names its request.
inline uint32_t Fnv(const void* data, size_t n) {
  uint32_t h = 2166136261u;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
inline uint32_t Fnv(const std::string& s) { return Fnv(s.data(), s.size()); }

// The data block of a record as it goes on the wire: the record and a zero.
inline uint32_t WireHash(const std::vector<uint8_t>& record) {
  std::vector<uint8_t> block(record);
  block.push_back(0);
  return Fnv(block.data(), block.size());
}

// Offsets of the request tag in each kind of record (the host reads it).
inline size_t TagOffset(Kind k) { return k == Kind::DatAttr ? 101 : 0; }

// A caller record for the row, with `tag` (ASCII, at most 20 characters) in
// its first text field; the other bytes a printable pattern.
inline std::vector<uint8_t> MakeRecord(const Row& row, const std::string& tag) {
  std::vector<uint8_t> r(row.size);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0x21 + (i * 7 + tag.size()) % 90);
  auto put = [&](size_t at, const std::string& text) {
    if (at + text.size() + 1 > r.size()) return;
    std::memcpy(r.data() + at, text.data(), text.size());
    r[at + text.size()] = 0;
  };
  put(TagOffset(row.kind), tag);
  switch (row.lines) {
    case Lines::ScanServer:
      r[128] = 1;  // IsOpen: on
      break;
    case Lines::Police:
      put(32, "8000");
      put(44, "4401");
      r[53] = 0;  // IsOpen: off
      break;
    case Lines::Activation:
      put(31, "S" + tag);
      put(140, "I" + tag);
      break;
    default:
      break;
  }
  return r;
}

// One expected log line: the whole text, or a prefix of it.
struct Expect {
  std::string text;
  bool prefix = false;
};
using Expected = std::vector<Expect>;

inline bool Matches(const Expect& e, const std::string& line) {
  return e.prefix ? line.compare(0, e.text.size(), e.text) == 0 : line == e.text;
}

struct Handles {
  uint32_t cashier = 0;
  uint32_t server = 0;
};

// The lines of a call that passed its gate and found its windows: receipt,
// record lines, lookup, send and closing lines (the send lines with
// `sendResult`; the last-error line as a prefix when `lastError` is empty).
// GetMember's member-file lines are not included (they depend on the file).
inline Expected SentLines(const Row& row, const std::string& tag, const Handles& h,
                          uint32_t result, const std::string& sendResult,
                          const std::string& lastError) {
  const std::string c = std::to_string(h.cashier), s = std::to_string(h.server);
  Expected e;
  e.push_back({row.receipt});
  switch (row.lines) {
    case Lines::Card:
      e.push_back({"scard:" + tag});
      break;
    case Lines::ScanServer:
      e.push_back({"ServerIP:" + tag});
      break;
    case Lines::Police:
      e.push_back({"Police center IP:" + tag + " Port:8000 AreaCode:4401"});
      break;
    default:
      break;
  }
  bool server = row.rule == Rule::Server;
  if (row.kind == Kind::Activation) {
    e.push_back({"获取注册表中的Csl窗口句柄:" + c});
    e.push_back({"sCardID:S" + tag});
    e.push_back({"cbIDCard:" + tag});
    e.push_back({"sIDCard:I" + tag});
    e.push_back({"查找Qikon收银端窗口返回:" + c});
  } else if (row.kind == Kind::Member) {
    e.push_back({"获取注册表中的Csl窗口句柄:" + c});
    e.push_back({"查找Qikon窗口返回:" + c});
    e.push_back({"返回:" + std::to_string(result)});
    return e;
  } else if (server) {
    e.push_back({"获取注册表中的Svr窗口句柄:" + s});
    e.push_back({"查找Qikon服务端窗口返回:" + s});
  } else {
    e.push_back({"获取注册表中的Csl窗口句柄:" + c});
    e.push_back({"查找Qikon收银端窗口返回:" + c});
  }
  e.push_back({"向Qikon发送数据:" + std::to_string(row.code)});
  e.push_back({"SendMessageTimeout result:" + sendResult});
  e.push_back({"GetLastError:" + lastError, lastError.empty()});
  if (row.kind == Kind::Register) e.push_back({"BReg值:-1"});
  e.push_back({"返回:" + std::to_string(result)});
  return e;
}

// The lines of a gated call refused before registration.
inline Expected RefusedLines(const Row& row, const std::string& tag) {
  Expected e;
  e.push_back({row.receipt});
  if (row.lines == Lines::Card) e.push_back({"scard:" + tag});
  if (row.lines == Lines::ScanServer) e.push_back({"ServerIP:" + tag});
  if (row.lines == Lines::Police) e.push_back({"Police center IP:" + tag + " Port:8000 AreaCode:4401"});
  e.push_back({"向Qikon注册失败不发送消息"});
  e.push_back({"返回:" + std::to_string(row.kind == Kind::Member ? 1 : 0)});
  return e;
}

// ---- the log file as the stand-in logging library writes it

struct LogLine {
  DWORD tid = 0;
  std::string text;
};

struct LogRead {
  std::vector<LogLine> lines;
  std::vector<std::string> broken;  // lines that are not one whole line
};

// "YYYY-MM-DD HH:MM:SS.mmm [tid]text" for every line after `mark` bytes.
inline LogRead ReadLog(uint64_t mark) {
  LogRead out;
  std::string all = e2e::ReadFileBytes(e2e::LogFile::Path());
  if (all.size() < mark) return out;
  std::string rest = all.substr(static_cast<size_t>(mark));
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find("\r\n", at);
    if (end == std::string::npos) {
      out.broken.push_back(rest.substr(at));  // no line end: cut short
      break;
    }
    std::string line = rest.substr(at, end - at);
    at = end + 2;
    static const char shape[] = "0000-00-00 00:00:00.000 [";
    bool ok = line.size() > sizeof shape - 1;
    for (size_t i = 0; ok && i + 1 < sizeof shape; ++i) {
      char want = shape[i];
      ok = want == '0' ? (line[i] >= '0' && line[i] <= '9') : line[i] == want;
    }
    size_t close = ok ? line.find(']', 25) : std::string::npos;
    if (!ok || close == std::string::npos || close == 25) {
      out.broken.push_back(line);
      continue;
    }
    LogLine l;
    for (size_t i = 25; i < close; ++i) {
      if (line[i] < '0' || line[i] > '9') ok = false;
      l.tid = l.tid * 10 + static_cast<DWORD>(line[i] - '0');
    }
    if (!ok) {
      out.broken.push_back(line);
      continue;
    }
    l.text = line.substr(close + 1);
    out.lines.push_back(std::move(l));
  }
  return out;
}

inline uint64_t LogSize() {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExA(e2e::LogFile::Path().c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

inline std::vector<std::string> LinesOf(const LogRead& log, DWORD tid) {
  std::vector<std::string> out;
  for (const LogLine& l : log.lines)
    if (l.tid == tid) out.push_back(l.text);
  return out;
}

// The exports, called by name through the loaded module.
using OneFn = int32_t(__stdcall*)(void*);
using MemberFn = int32_t(__stdcall*)(void*, int32_t, int32_t*);

inline int32_t CallExport(HMODULE m, const Row& row, std::vector<uint8_t>& record, int32_t* length) {
  FARPROC f = ::GetProcAddress(m, row.name);
  if (f == nullptr) return static_cast<int32_t>(0xdeadbeef);
  if (row.kind == Kind::Member)
    return reinterpret_cast<MemberFn>(reinterpret_cast<void*>(f))(
        record.data(), static_cast<int32_t>(record.size()), length);
  return reinterpret_cast<OneFn>(reinterpret_cast<void*>(f))(record.data());
}

// One call of a row on a thread of its own: its tag, the thread, the
// result, how long it took and the length word (GetMember) after it.
struct Outcome {
  const Row* row = nullptr;
  std::string tag;
  DWORD tid = 0;
  int32_t result = 0;
  long ms = 0;
  int32_t length = static_cast<int32_t>(0xdeadbeef);
};

// Calls each row once, each on a thread of its own, all at the same time;
// `phase` and the row's place make each call's tag.
inline std::vector<Outcome> CallAll(HMODULE lib, const std::vector<const Row*>& rows, const char* phase) {
  std::vector<Outcome> out(rows.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < rows.size(); ++i) {
    threads.emplace_back([&, i] {
      Outcome& o = out[i];
      o.row = rows[i];
      o.tag = std::string(phase) + std::to_string(i);
      o.tid = ::GetCurrentThreadId();
      std::vector<uint8_t> record = MakeRecord(*o.row, o.tag);
      const auto t = std::chrono::steady_clock::now();
      o.result = CallExport(lib, *o.row, record, &o.length);
      o.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - t)
                                   .count());
    });
  }
  for (std::thread& t : threads) t.join();
  return out;
}

// The reply token of the calling thread, as the library makes it.
inline std::string OwnToken() {
  return std::to_string(::GetCurrentThreadId()) + std::to_string(::GetCurrentProcessId());
}

// The token the library put into a request: digits up to a NUL.
inline std::string TokenIn(const std::vector<uint8_t>& bytes, size_t at) {
  std::string t;
  for (size_t i = at; i < bytes.size() && bytes[i] != 0; ++i) t += static_cast<char>(bytes[i]);
  return t;
}

}  // namespace load
