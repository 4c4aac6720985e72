// What the host has published, read once and the same way for `doctor` and
// `check-host`: each helper window's handle value in HKCU (its type, text
// and the handle the library's rule makes of it), the window the class
// search finds, the published window's class, owner and hung state, and the
// reply mailbox in HKLM. Reading sends nothing to any window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qkRN/RegText.h"

namespace qktools {

// One helper side: its registry value and window class.
struct HelperSide {
  const char* name;   // "cashier" / "server"
  const char* value;  // CslHnd / SvrHnd
  const char* cls;    // TfrmHelperCon / TfrmHelperSvr
  bool cashier;
};
// The cashier side first.
extern const HelperSide kHelperSides[2];

// A window as the system describes it.
struct WindowFacts {
  bool exists = false;     // a live window
  std::string className;   // its class
  bool topLevel = false;   // its parent is the desktop
  bool hung = false;       // IsHungAppWindow: not reading its messages
  uint32_t pid = 0;        // the owning process
  std::string process;     // its executable's name (GBK), "?" when unknown
};
// Facts about a window value; a value of 32 or less names no window.
WindowFacts DescribeWindow(uint32_t window);

struct HelperState {
  const HelperSide* side = nullptr;
  long keyResult = 0;        // opening the handle key with full access
  bool keyOpened = false;
  bool present = false;      // the value exists
  uint32_t type = 0;         // its registry type
  qk::RegText read = qk::RegText::Missing;  // the library's text read
  std::string text;          // its text (GBK), when read is Ok
  uint32_t handle = 0;       // by the library's text-to-handle rule (0: none)
  WindowFacts window;        // what handle names
  uint32_t classSearch = 0;  // the first top-level window of the class, 0: none
  // Where the library sends: the published handle, or the class search's
  // window when the handle is 0.
  uint32_t Target() const { return handle != 0 ? handle : classSearch; }
};
HelperState ReadHelper(const HelperSide& side);

// A registry type's name: REG_SZ, REG_DWORD, ... or "type N".
std::string RegTypeName(uint32_t type);

// The reply mailbox as a whole.
struct MailboxState {
  long openResult = 0;               // opening with full access
  std::vector<std::string> refused;  // rights refused, when that open failed
  std::vector<std::string> replies;  // reply values left (by their names)
  std::string changed;               // the key's last change, local time
};
MailboxState ReadMailbox();

// One value of the mailbox as the library reads it, through one key opened
// with full access: Missing when the key or the value is not there.
qk::RegText ReadMailboxValue(const std::string& name, std::string* text, uint32_t* type);
bool MailboxValueExists(const std::string& name);

}  // namespace qktools
