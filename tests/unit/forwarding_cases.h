// The one-way exports as their callers and the host see them, written out
// here on their own (not taken from the library's table): one case per
// export, a sample record for each and the lines that record gives. The
// native tests and the tests under Wine share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwdcase {

enum class Rule { Cashier, Server, CashierThenServer };
enum class Shown { Nothing, Card, ScanServer, PoliceCenter };

struct Case {
  const char* name;
  int ordinal;
  uint32_t code;
  uint32_t size;
  uint32_t waitMs;
  Rule rule;
  bool gated;
  const char* receipt;  // the IsOpen rows: up to "IsOpen="
  Shown shown;
  bool sendStatus;  // returns the send's status, not the answer word
};

inline const Case kCases[] = {
    {"BrushCardInfoToQK", 19, 2540, 167, 1000, Rule::Cashier, true, "Rn 收到实名刷卡消息",
     Shown::Card, false},
    {"NonlicetUserInfoToQK", 18, 2541, 307, 1000, Rule::Cashier, true, "Rn 收到强制下消息",
     Shown::Nothing, false},
    {"SMControl", 15, 2542, 35, 1000, Rule::CashierThenServer, true, "RN 收到控制字符",
     Shown::Nothing, false},
    {"AddMember", 16, 2543, 167, 1000, Rule::Cashier, true, "Rn 收到实名刷卡消息",
     Shown::Nothing, false},
    {"ActivationCard", 17, 2544, 167, 1000, Rule::Cashier, true, "Rn 收到实名刷卡消息",
     Shown::Card, false},
    {"GetOnline", 13, 2546, 31, 2000, Rule::Cashier, true, "Rn 收到实名获取是否正在上机消息",
     Shown::Nothing, false},
    {"GetSomeThing", 12, 2547, 516, 2000, Rule::CashierThenServer, false,
     "Rn 收到实名获取信息消息", Shown::Nothing, false},
    {"BrushSecond", 11, 2548, 751, 1000, Rule::Cashier, true, "Rn 收到实名刷卡消息",
     Shown::Nothing, false},
    {"qkhcbAddCharge", 9, 2550, 208, 2000, Rule::CashierThenServer, false,
     "Rn 收到qkhcbAddCharge", Shown::Nothing, false},
    {"AppUpMachine", 5, 2553, 214, 1000, Rule::Server, true, "Rn 收到实名上机消息", Shown::Card,
     false},
    {"AppDownMachine", 4, 2554, 167, 1000, Rule::Server, true, "Rn 收到实名下机消息",
     Shown::Card, false},
    {"SetScanServerIP", 6, 2555, 129, 1000, Rule::Server, true,
     "Rn 收到SetScanServerIP, IsOpen=", Shown::ScanServer, false},
    {"AIOBrushCard", 3, 2569, 167, 1000, Rule::Cashier, true, "Rn 收到实名一体机刷卡消息",
     Shown::Card, true},
    {"AIOBrushSecond", 2, 2570, 751, 1000, Rule::Cashier, true,
     "Rn 收到实名一体机刷二代证消息", Shown::Card, true},
    {"SetPoliceCenterInfo", 1, 2571, 54, 1000, Rule::Server, true,
     "Rn 收到SetPoliceCenterInfo, IsOpen=", Shown::PoliceCenter, false},
};

inline const Case& CaseNamed(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return c;
  return kCases[0];
}

// A sample record of the case's size: no byte is 0 except where a text
// ends, so a read that runs past a text's end shows in its line.
inline std::vector<unsigned char> SampleRecord(const Case& c) {
  std::vector<unsigned char> r(c.size);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<unsigned char>((i * 37 + c.code) % 251 + 1);
  auto put = [&](size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) r[at + i] = static_cast<unsigned char>(text[i]);
    r[at + text.size()] = 0;
  };
  switch (c.shown) {
    case Shown::Nothing:
      break;
    case Shown::Card:
      put(0, "卡" + std::to_string(c.code) + "-07");
      break;
    case Shown::ScanServer:
      put(0, "10.1.2." + std::to_string(c.code % 256));
      r[128] = 1;
      break;
    case Shown::PoliceCenter:
      put(0, "172.16.0.9");
      put(32, "8080");
      put(44, "440300");
      r[53] = 0;
      break;
  }
  return r;
}

// The receipt and record lines of the sample record.
inline std::vector<std::string> SampleLines(const Case& c) {
  switch (c.shown) {
    case Shown::Card:
      return {c.receipt, "scard:卡" + std::to_string(c.code) + "-07"};
    case Shown::ScanServer:
      return {std::string(c.receipt) + "True", "ServerIP:10.1.2." + std::to_string(c.code % 256)};
    case Shown::PoliceCenter:
      return {std::string(c.receipt) + "False", "Police center IP:172.16.0.9 Port:8080 AreaCode:440300"};
    case Shown::Nothing:
      break;
  }
  return {c.receipt};
}

// A record whose text fields are pushed to their bounds, with the lines it
// gives (receipt first).
struct BoundCase {
  const char* label;
  const char* exportName;
  std::vector<unsigned char> record;
  std::vector<std::string> lines;
};

inline std::vector<unsigned char> Filled(size_t size, unsigned char byte) {
  return std::vector<unsigned char>(size, byte);
}

inline std::vector<BoundCase> BoundCases() {
  std::vector<BoundCase> out;
  auto card = [&](const char* label, const char* name, size_t size, const std::string& scard,
                  bool terminated) {
    std::vector<unsigned char> r = Filled(size, 'x');
    for (size_t i = 0; i < scard.size(); ++i) r[i] = static_cast<unsigned char>(scard[i]);
    if (terminated) r[scard.size()] = 0;
    out.push_back({label, name, r, {CaseNamed(name).receipt, "scard:" + scard}});
  };
  const std::string full31 = "1234567890123456789012345678901";
  card("FullCardNumber", "BrushCardInfoToQK", 167, full31, false);
  card("FullCardNumberUp", "AppUpMachine", 214, full31, false);
  card("FullCardNumberAioSecond", "AIOBrushSecond", 751, full31, false);
  card("EmptyCardNumber", "ActivationCard", 167, "", true);
  card("RawBytesAsTheyAre", "AIOBrushCard", 167, "\x81\x40 \xfe\xff\x7f ", true);

  auto scan = [&](const char* label, const std::string& ip, bool terminated, unsigned char flag,
                  const char* flagText) {
    std::vector<unsigned char> r = Filled(129, 'y');
    for (size_t i = 0; i < ip.size(); ++i) r[i] = static_cast<unsigned char>(ip[i]);
    if (terminated) r[ip.size()] = 0;
    r[128] = flag;
    out.push_back({label, "SetScanServerIP", r,
                   {std::string("Rn 收到SetScanServerIP, IsOpen=") + flagText, "ServerIP:" + ip}});
  };
  std::string full128;
  for (int i = 0; i < 128; ++i) full128 += static_cast<char>('A' + i % 26);
  scan("FullServerIp", full128, false, 2, "True");
  scan("EmptyServerIpOff", "", true, 0, "False");
  scan("FlagAllBits", "1.2.3.4", true, 0xff, "True");

  auto police = [&](const char* label, const std::string& ip, const std::string& port,
                    const std::string& area, unsigned char flag, const char* flagText) {
    std::vector<unsigned char> r = Filled(54, 'z');
    auto put = [&](size_t at, size_t width, const std::string& t) {
      for (size_t i = 0; i < t.size(); ++i) r[at + i] = static_cast<unsigned char>(t[i]);
      if (t.size() < width) r[at + t.size()] = 0;
    };
    put(0, 32, ip);
    put(32, 12, port);
    put(44, 9, area);
    r[53] = flag;
    out.push_back({label, "SetPoliceCenterInfo", r,
                   {std::string("Rn 收到SetPoliceCenterInfo, IsOpen=") + flagText,
                    "Police center IP:" + ip + " Port:" + port + " AreaCode:" + area}});
  };
  const std::string ip32 = "10.20.30.40-abcdefghijklmnopqrst";
  const std::string port12 = "123456789012";
  const std::string area9 = "440300999";
  police("PoliceFlagTwo", "10.0.0.1", "80", "4403", 2, "True");
  police("PoliceFullIp", ip32, "8080", "440300", 0, "False");
  police("PoliceFullPort", "10.0.0.1", port12, "440300", 1, "True");
  police("PoliceFullAreaCode", "10.0.0.1", "8080", area9, 1, "True");
  police("PoliceAllFull", ip32, port12, area9, 'Z', "True");
  police("PoliceAllEmpty", "", "", "", 0, "False");
  return out;
}

// Where the helper windows are, and whether the caller has registered.
enum class Setting { BothWindows, ServerOnly, CashierOnly, Unregistered };
inline const char* SettingName(Setting s) {
  switch (s) {
    case Setting::BothWindows: return "BothWindows";
    case Setting::ServerOnly: return "ServerOnly";
    case Setting::CashierOnly: return "CashierOnly";
    case Setting::Unregistered: return "Unregistered";
  }
  return "?";
}

// A handle value that names one window: above 32, and neither 65535 nor
// 4294967295 (a send to those is a broadcast to every top-level window).
inline bool NamesAWindow(uint32_t h) { return h > 32 && h != 0xFFFFu && h != 0xFFFFFFFFu; }

// Published handle texts above 32 that name no window: a null text is the
// helper window's own handle, published as it is.
struct BroadcastValues {
  const char* label;
  const char* cashierText;
  uint32_t cashier;  // the value the text stands for
  const char* serverText;
  uint32_t server;
};
inline const BroadcastValues kBroadcastValues[] = {
    {"Cashier65535", "65535", 0xFFFFu, nullptr, 0},
    {"CashierDollarFFFFFFFF", "$FFFFFFFF", 0xFFFFFFFFu, nullptr, 0},
    {"CashierMinus1", "-1", 0xFFFFFFFFu, nullptr, 0},
    {"Server0xFFFF", nullptr, 0, "0xFFFF", 0xFFFFu},
    {"BothBroadcast", "$FFFF", 0xFFFFu, "-1", 0xFFFFFFFFu},
};

// What a row logs from its receipt up to its send, and the window it sends
// to (0: none), given the handle values the host publishes (0: none).
struct Plan {
  std::vector<std::string> lines;
  uint32_t target = 0;
};
inline Plan PlanRow(const Case& c, bool registered, uint32_t cashier, uint32_t server) {
  Plan p;
  p.lines = SampleLines(c);
  if (c.gated && !registered) {
    p.lines.push_back("向Qikon注册失败不发送消息");
    return p;
  }
  auto look = [&](bool cashierSide) {
    uint32_t h = cashierSide ? cashier : server;
    p.lines.push_back((cashierSide ? "获取注册表中的Csl窗口句柄:" : "获取注册表中的Svr窗口句柄:") +
                      std::to_string(h));
    p.lines.push_back((cashierSide ? "查找Qikon收银端窗口返回:" : "查找Qikon服务端窗口返回:") +
                      std::to_string(h));
    return NamesAWindow(h) ? h : 0u;
  };
  if (c.rule != Rule::Server) p.target = look(true);
  if (c.rule == Rule::Server || (c.rule == Rule::CashierThenServer && p.target == 0))
    p.target = look(false);
  return p;
}

}  // namespace fwdcase
