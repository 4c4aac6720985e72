// Declarations that several units share: record sizes, helper codes,
// registry paths and value names, and the log texts. This file is UTF-8; the
// build turns its literals into GBK bytes (-fexec-charset=GBK).
#pragma once

#include <cstdint>

namespace qk {

// Registry: the host publishes its helper windows' handles here (HKCU) ...
inline constexpr const char* kHandleKey = "Software\\Brivane\\qkrn";
inline constexpr const char* kCashierValue = "CslHnd";
inline constexpr const char* kServerValue = "SvrHnd";
// ... and leaves query replies here (HKLM, 32-bit view).
inline constexpr const char* kReplyKey = "Software\\Brivane\\qkrnEx";

inline constexpr const char* kCashierClass = "TfrmHelperCon";
inline constexpr const char* kServerClass = "TfrmHelperSvr";

// Window handle values of this or less mean "no window".
inline constexpr uint32_t kMaxNoWindow = 32;

// Helper codes (WM_COPYDATA data codes).
enum HelperCode : int32_t {
  kCodeRegister = 2539,
  kCodeBrushCard = 2540,
  kCodeNonlicetUser = 2541,
  kCodeSMControl = 2542,
  kCodeAddMember = 2543,
  kCodeActivationCard = 2544,
  kCodeGetActivation = 2545,
  kCodeGetOnline = 2546,
  kCodeGetSomeThing = 2547,
  kCodeBrushSecond = 2548,
  kCodeGetSomeStr = 2549,
  kCodeAddCharge = 2550,
  kCodeGetDATAttr = 2551,
  kMsgGetMember = 2552,  // a private message number, not a data code
  kCodeAppUpMachine = 2553,
  kCodeAppDownMachine = 2554,
  kCodeSetScanServerIP = 2555,
  kCodeAIOBrushCard = 2569,
  kCodeAIOBrushSecond = 2570,
  kCodeSetPoliceCenterInfo = 2571,
};

// Record sizes in bytes.
inline constexpr uint32_t kRegisterRecordSize = 491;

// Send waits in milliseconds.
inline constexpr uint32_t kWaitShort = 1000;
inline constexpr uint32_t kWaitMedium = 2000;
inline constexpr uint32_t kWaitLong = 15000;

// The one log channel.
inline constexpr const char* kChannel = "qkrn";
inline constexpr const char* kLogFolder = "qkpluglog\\";

namespace text {
// Banner parts.
inline constexpr const char* kBannerStart = "开始<";
inline constexpr const char* kBannerVer = "> Ver:";
inline constexpr const char* kBannerEnd = "加载...";
// Frame.
inline constexpr const char* kClosing = "返回:";
inline constexpr const char* kGateRefused = "向Qikon注册失败不发送消息";
inline constexpr const char* kCashierLookup = "查找Qikon收银端窗口返回:";
inline constexpr const char* kServerLookup = "查找Qikon服务端窗口返回:";
inline constexpr const char* kAnyLookup = "查找Qikon窗口返回:";
// Window lookups and the send.
inline constexpr const char* kCashierRegistry = "获取注册表中的Csl窗口句柄:";
inline constexpr const char* kServerRegistry = "获取注册表中的Svr窗口句柄:";
inline constexpr const char* kSending = "向Qikon发送数据:";
inline constexpr const char* kSendResult = "SendMessageTimeout result:";
inline constexpr const char* kLastError = "GetLastError:";
// Registration.
inline constexpr const char* kRegisterReceipt = "Rn 收到实名向Qikon注册的消息";
inline constexpr const char* kRegFlag = "BReg值:";
}  // namespace text

}  // namespace qk
