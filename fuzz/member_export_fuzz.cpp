// libFuzzer target: GetMember called as the caller calls it, on the fake
// platform. The input chooses mem.dat (any bytes, or a scrambled member
// text with blanks and a NUL around it, written before the call or by the
// helper while it answers), the capacity (0, negative, the text's length
// and one less, any), a null buffer or length, the marker file, the helper
// windows and their answers, reads cut short, a file that changes between
// its size and its reads, a file held open by the host, and one failing
// platform call. Whatever it chooses:
// - nothing outside the buffer and the length is written; the buffer past
//   the text, and all of it on any result but 0, stays as it was;
// - the length is written on results 0 and 2 only, and then holds the size
//   of the text that an independent decoding of the bytes the reads handed
//   out gives; on 0 the buffer holds that text, on 2 it did not fit;
// - with no failing call, a file that was opened and decodes gives 0 or 2,
//   and one that does not gives 1;
// - a result other than 0, 1 and 2 is the helper's own answer;
// - a file that was never opened stays, one that was opened is gone (the
//   system deletes it as the library's handle closes, with whatever bytes
//   it holds by then);
// - the closing line comes last with the result; nothing is left open.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "export_harness.h"
#include "qkRN/Scramble.h"
#include "qkrn.h"

using namespace qkfuzz;

namespace {

constexpr const char* kMemPath = "C:\\RealName\\mem.dat";
constexpr const char* kMarkerPath = "C:\\RealName\\qkServer.exe";
constexpr int32_t kUntouched = static_cast<int32_t>(0xdeadbeef);
constexpr int32_t kMaxCapacity = 4096;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The member text from the file's buffer, decoded here without the
// library's scrambler: the text up to the first NUL, without bytes of 32 or
// less at either end, then each hex pair after the seed pair taken back
// with the default key's first character and the previous pair's value.
// None when the text is empty or is not such a text.
std::optional<std::string> Decode(const std::string& buffer) {
  std::string t = buffer.substr(0, buffer.find('\0'));
  size_t b = 0, e = t.size();
  while (b < e && static_cast<unsigned char>(t[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(t[e - 1]) <= 32) --e;
  t = t.substr(b, e - b);
  if (t.size() < 3) return std::nullopt;
  const int h0 = HexDigit(t[0]), h1 = HexDigit(t[1]);
  if (h0 < 0 || h1 < 0) return std::nullopt;
  unsigned chain = static_cast<unsigned>(h0 * 16 + h1);
  const unsigned key = static_cast<unsigned char>(qk::kDefaultMemberKey[0]);
  std::string out;
  size_t at = 2;
  do {
    unsigned x = 0;
    for (size_t i = at; i < at + 2 && i < t.size(); ++i) {
      const int d = HexDigit(t[i]);
      if (d < 0) return std::nullopt;
      x = x * 16 + static_cast<unsigned>(d);
    }
    const unsigned v = x ^ key;
    out += static_cast<char>(v > chain ? v - chain : v + 255 - chain);
    chain = x;
    at += 2;
  } while (t.size() > at + 1);
  return out;
}

// A member file: any bytes, or a member text scrambled as the host does,
// with blanks, line ends or a NUL and more after it around it.
std::string FuzzFile(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) return in.ConsumeRandomLengthString(200);
  const std::string plain = in.ConsumeRandomLengthString(300);
  std::string text = qk::ScrambleWithSeed(plain, "", in.ConsumeIntegral<uint8_t>());
  static const char* const kAround[] = {"", " ", "\r\n", "\t \r\n"};
  const int before = in.ConsumeIntegralInRange<int>(0, 3);
  const int after = in.ConsumeIntegralInRange<int>(0, 4);
  std::string tail = after == 4 ? std::string("\0 zz", 4) : kAround[after];
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && !text.empty())
    text[in.ConsumeIntegralInRange<size_t>(0, text.size() - 1)] = static_cast<char>(in.ConsumeIntegral<uint8_t>());
  return kAround[before] + text + tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ScriptedFake fake;
  Session session(fake);

  const bool registered = in.ConsumeIntegralInRange<int>(0, 7) != 0;
  if (registered) qk::SetRegistered();
  const bool marker = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  if (marker) fake.SetFile(kMarkerPath, "MZ");

  // The member file: there before the call, or written by the helper.
  const std::string file = FuzzFile(in);
  const int fileMode = in.ConsumeIntegralInRange<int>(0, 3);  // 0 none, 1 by the helper, else before
  std::optional<std::string> fileNow;
  if (fileMode >= 2) {
    fake.SetFile(kMemPath, file);
    fileNow = file;
  }
  if (fileNow && in.ConsumeIntegralInRange<int>(0, 15) == 0) fake.HoldFile(kMemPath);

  struct Delivery {
    bool handled;
    uint32_t answer;
  };
  std::vector<Delivery> deliveries;
  const int windowCount = in.ConsumeIntegralInRange<int>(0, 2);
  for (int i = 0; i < windowCount; ++i) {
    const bool cashier = in.ConsumeBool();
    const bool handled = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    const uint32_t answer = in.ConsumeIntegralInRange<int>(0, 3) != 0 ? 0u : in.ConsumeIntegral<uint32_t>();
    fake.AddWindow(cashier ? qk::kCashierClass : qk::kServerClass,
                   [&, handled, answer, cashier](const SentMessage& m) {
                     Check(m.message == qk::kMsgGetMember, "wrong message");
                     Check(m.flags == qk::platform::kSmtoAbortIfHung && m.timeoutMs == qk::kWaitShort,
                           "wrong flags or wait");
                     // The marker chooses the side; a failing call may hide it.
                     if (!fake.faultFired()) Check(cashier != marker, "the marker's side not taken");
                     deliveries.push_back({handled, answer});
                     if (fileMode == 1) {
                       fake.SetFile(kMemPath, file);
                       fileNow = file;
                     }
                     return Reply{handled, answer, handled ? 0u : 1460u};
                   });
  }

  // Reads cut short; the file changed before one of its calls.
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) fake.readLimit = in.ConsumeIntegralInRange<uint32_t>(1, 64);
  const int changeAt = in.ConsumeIntegralInRange<int>(0, 6);  // 1: at its size, 2..: at a read
  std::string changed;
  if (changeAt > 0) {
    changed = in.ConsumeBool() ? FuzzFile(in) : file.substr(0, in.ConsumeIntegralInRange<size_t>(0, file.size())) +
                                                    in.ConsumeRandomLengthString(16);
    fake.before = [&, changeAt](Call kind, int n) {
      if ((changeAt == 1 && kind == Call::FileSize && n == 1) ||
          (changeAt > 1 && kind == Call::ReadFile && n == changeAt - 1)) {
        fake.ChangeFile(kMemPath, changed);  // the file read, its bytes changed
        fileNow = changed;
      }
    };
  }

  // The caller's arguments.
  const std::optional<std::string> planned = Decode(file + std::string(1, '\0'));
  const size_t plannedSize = planned ? planned->size() : 0;
  int32_t capacity = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: capacity = 0; break;
    case 1: capacity = in.ConsumeIntegralInRange<int32_t>(INT_MIN, -1); break;
    case 2: capacity = static_cast<int32_t>(plannedSize); break;
    case 3: capacity = static_cast<int32_t>(plannedSize) - 1; break;
    case 4: capacity = static_cast<int32_t>(plannedSize) + in.ConsumeIntegralInRange<int32_t>(1, 8); break;
    default: capacity = in.ConsumeIntegralInRange<int32_t>(0, kMaxCapacity); break;
  }
  const bool nullBuffer = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const bool nullLength = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const std::string before = FuzzBlock(in, static_cast<size_t>(std::max(capacity, 0)));
  FuzzFault(in, fake);

  Guarded buffer(before);
  std::string lengthBytes(4, '\0');
  std::memcpy(&lengthBytes[0], &kUntouched, 4);
  Guarded length(lengthBytes);
  const int32_t result = GetMember(nullBuffer ? nullptr : buffer.data(), capacity,
                                   nullLength ? nullptr : reinterpret_cast<int32_t*>(length.data()));

  Check(buffer.GuardsIntact(), "bytes around the buffer written");
  Check(length.GuardsIntact(), "bytes around the length written");
  int32_t written = 0;
  std::memcpy(&written, length.data(), 4);
  const std::string got = buffer.bytes();

  // The text the bytes handed out give, read into a zeroed buffer of the
  // file's size and one byte.
  std::optional<std::string> text;
  if (fake.fileOpened) {
    std::string read = fake.readBytes;
    const size_t sized = fake.sizeGiven ? static_cast<size_t>(*fake.sizeGiven) : read.size();
    read.resize(sized, '\0');
    text = Decode(read + std::string(1, '\0'));
  }

  bool answeredZero = false;
  bool answeredResult = false;  // the helper's own answer, 1 and 2 included
  for (const Delivery& d : deliveries) {
    if (d.handled && d.answer == 0) answeredZero = true;
    if (d.handled && d.answer == static_cast<uint32_t>(result)) answeredResult = true;
  }

  if (result == QKRN_MEMBER_COPIED || (result == QKRN_MEMBER_TOO_SMALL && !answeredResult)) {
    Check(!nullLength && registered && fake.fileOpened && answeredZero,
          "a text result without a registered call, an answer of 0 and an opened file");
    Check(text.has_value(), "a text result from a file that does not decode");
    Check(written == static_cast<int32_t>(text->size()), "length is not the text's size");
    const int32_t room = nullBuffer ? 0 : capacity;
    if (result == QKRN_MEMBER_COPIED) {
      Check(written <= room, "copied more than the capacity");
      Check(got.compare(0, text->size(), *text) == 0, "buffer does not hold the text");
      Check(got.compare(text->size(), std::string::npos, before, text->size(), std::string::npos) == 0,
            "buffer changed past the text");
    } else {
      Check(written > room, "too small although the text fits");
      Check(got == before, "buffer changed on too small");
    }
  } else {
    Check(written == kUntouched, "length written on a result other than 0 and 2");
    Check(got == before, "buffer changed on a result other than 0");
    if (result != QKRN_MEMBER_NONE)
      Check(answeredResult, "a result that is neither the library's nor the helper's");
  }
  if (!fake.faultFired() && fake.fileOpened && !nullLength) {
    if (text)
      Check(result == QKRN_MEMBER_COPIED || result == QKRN_MEMBER_TOO_SMALL,
            "a file that decodes gave no text result");
    else
      Check(result == QKRN_MEMBER_NONE, "a file that does not decode gave a text result");
  }
  const std::optional<std::string> left = fake.GetFile(kMemPath);
  if (!fake.fileOpened) {
    Check(left == fileNow, "a file that was never opened changed or went");
  } else if (!fake.faultFired()) {
    // Bytes changed while the library held it are still the file read.
    Check(!left.has_value(), "an opened file was left");
  }
  if (nullLength) Check(fake.sent.empty(), "sent without a place for the length");
  CheckEnd(fake, result);
  return 0;
}
