// What the budget and fault-sweep tests share: one row per export (its
// helper code, record size, target rule, gate and kind of result), and a
// scripted world on the fake platform (helper windows published or found by
// class or absent, replies and the member file left by the host).
//
// A new export is one row in load_rows.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace loadtest {

using qk::fake::FakePlatform;
using qk::platform::Call;

enum class Kind { Register, OneWay, Activation, SomeStr, DatAttr, Member };
enum class Rule { Cashier, CashierThenServer, Server, MemberSide };

// Calls the export with the caller's buffer; capacity and length are for
// GetMember only.
using Invoke = int32_t (*)(unsigned char* record, int32_t capacity, int32_t* length);

struct Row {
  const char* name;
  Invoke invoke;
  Kind kind;
  int32_t code;   // helper code, or the private message number
  uint32_t size;  // record size; for GetMember the buffer's capacity here
  Rule rule;
  bool gated;
  bool sendStatus;  // returns the send's status, not the answer word
  uint32_t start;   // the result before any send
};

const std::vector<Row>& Rows();
// For TEST_P names: the row's export name.
std::string RowName(size_t index);

enum class Handles {
  Registry,   // both handles published, both windows there
  ClassOnly,  // the key holds no values; the windows are found by class
  NoKey,      // no key at all; the windows are found by class
  None,       // no key, no windows
};

struct World {
  bool registered = true;
  Handles handles = Handles::Registry;
  bool reply = true;        // the host leaves its reply value / member file
  uint32_t answer = 7;      // one-way and registration answer word
  uint32_t activationAnswer = 0x1234;
};
std::string WorldName(const World& w);

// What the scripted host saw.
struct HostLog {
  int messages = 0;
  int keysOpenAtSend = 0;   // most registry keys open during any send, the kept handle key aside
  int filesOpenAtSend = 0;  // most files open during any send
  size_t replyBytes = 0;    // decoded length of the reply that was left
};

// The texts the host answers with.
extern const char* const kActivationReply;
extern const char* const kSomeStrReply;
extern const char* const kDatAttrReply;
extern const char* const kMemberText;

// Scripts the world into the fake: registry, windows and their answers, the
// reply key. `log` must outlive the fake's use of the windows.
void StageWorld(FakePlatform& fake, const World& w, HostLog& log);

// The result that the export should return in a clean run of the world.
uint32_t CleanResult(const Row& row, const World& w);

// A caller buffer of exactly the row's size on the heap (so that the
// sanitizer sees a write past its end), filled with a pattern whose text
// fields end inside their fields.
struct CallerBuffer {
  explicit CallerBuffer(uint32_t size);
  ~CallerBuffer();
  CallerBuffer(const CallerBuffer&) = delete;
  CallerBuffer& operator=(const CallerBuffer&) = delete;
  unsigned char* data;
  uint32_t size;
  int32_t* length;  // GetMember's length argument, 0xdeadbeef before the call
  std::string Bytes() const { return std::string(reinterpret_cast<char*>(data), size); }
};

inline int32_t CallRow(const Row& row, CallerBuffer& b) {
  return row.invoke(b.data, static_cast<int32_t>(b.size), b.length);
}

}  // namespace loadtest
