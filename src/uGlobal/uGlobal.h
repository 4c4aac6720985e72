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
// Nor do these two: a message sent to either goes to every top-level window
// of the desktop (HWND_BROADCAST, and -1 as the system also reads it).
inline constexpr uint32_t kBroadcastHandle = 0xFFFF;
inline constexpr uint32_t kAllOnesHandle = 0xFFFFFFFF;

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
// Query records and buffers, and the prefixes of their reply values.
inline constexpr uint32_t kActivationRecordSize = 1804;
inline constexpr uint32_t kSomeStrBufferSize = 772;
inline constexpr uint32_t kDatAttrBufferSize = 1014;
inline constexpr const char* kReplyPrefixActivation = "GetActInfo";
inline constexpr const char* kReplyPrefixSomeStr = "GetSomeStrRst";
inline constexpr const char* kReplyPrefixDatAttr = "GetDATAttrRst";

// Send waits in milliseconds.
inline constexpr uint32_t kWaitShort = 1000;
inline constexpr uint32_t kWaitMedium = 2000;
inline constexpr uint32_t kWaitLong = 15000;

// The one log channel.
inline constexpr const char* kChannel = "qkrn";
inline constexpr const char* kLogFolder = "qkpluglog\\";

// The member list: the file the host leaves beside the caller's executable,
// and the marker whose presence there chooses the server-side helper.
inline constexpr const char* kMemberFileName = "mem.dat";
inline constexpr const char* kServerMarkerName = "qkServer.exe";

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
// Queries with replies.
inline constexpr const char* kActivationReceipt = "Rn 收到实名获取是否激活消息";
inline constexpr const char* kSomeStrReceipt = "Rn 收到qkhcbGetSomeStr";
inline constexpr const char* kDatAttrReceipt = "Rn 收到GetDATAttr";
inline constexpr const char* kLabelSCardID = "sCardID:";
inline constexpr const char* kLabelCbIDCard = "cbIDCard:";
inline constexpr const char* kLabelSIDCard = "sIDCard:";
// Forwarding exports: receipts (the two IsOpen receipts end with the flag
// text), record lines.
inline constexpr const char* kCardReceipt = "Rn 收到实名刷卡消息";
inline constexpr const char* kNonlicetReceipt = "Rn 收到强制下消息";
inline constexpr const char* kControlReceipt = "RN 收到控制字符";
inline constexpr const char* kOnlineReceipt = "Rn 收到实名获取是否正在上机消息";
inline constexpr const char* kSomeThingReceipt = "Rn 收到实名获取信息消息";
inline constexpr const char* kChargeReceipt = "Rn 收到qkhcbAddCharge";
inline constexpr const char* kUpMachineReceipt = "Rn 收到实名上机消息";
inline constexpr const char* kDownMachineReceipt = "Rn 收到实名下机消息";
inline constexpr const char* kAioCardReceipt = "Rn 收到实名一体机刷卡消息";
inline constexpr const char* kAioSecondReceipt = "Rn 收到实名一体机刷二代证消息";
inline constexpr const char* kScanServerReceipt = "Rn 收到SetScanServerIP, IsOpen=";
inline constexpr const char* kPoliceCenterReceipt = "Rn 收到SetPoliceCenterInfo, IsOpen=";
inline constexpr const char* kIsOpenTrue = "True";
inline constexpr const char* kIsOpenFalse = "False";
inline constexpr const char* kCardLine = "scard:";
inline constexpr const char* kServerIpLine = "ServerIP:";
inline constexpr const char* kPoliceIp = "Police center IP:";
inline constexpr const char* kPolicePort = " Port:";
inline constexpr const char* kPoliceAreaCode = " AreaCode:";
// Member list.
inline constexpr const char* kMemberReceipt = "Rn 收到GetMember";
inline constexpr const char* kMemberError = "GetMember Error: ";
inline constexpr const char* kMemberNull = "GetMember Mem Null";
inline constexpr const char* kCannotOpenFile = "Cannot open file ";
inline constexpr const char* kOutOfMemory = "Out of memory";
}  // namespace text

}  // namespace qk
