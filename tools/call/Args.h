// The caller tool's command line, turned into calls before anything is
// called: a bad argument stops the tool with a message, never half-way
// through a session.
//
//   qkCaller [--raw] [--dll PATH] EXPORT [name=value ...] [EXPORT [name=value ...] ...]
//
// Every word without "=" names the next export to call; the name=value pairs
// after it fill its record. Every record takes hex=HEX (its first bytes, as
// hexadecimal digits, spaces allowed) and file=PATH (its first bytes from a
// file), applied before the named fields; the rest of the record is zero.
// GetMember takes capacity=BYTES (default 4096).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Catalogue.h"

namespace qkcall {

struct Call {
  const qkcat::Export* ex = nullptr;
  std::vector<uint8_t> record;  // ex->size bytes
  int32_t capacity = 4096;      // GetMember only
};

struct Parsed {
  bool raw = false;
  bool help = false;
  bool list = false;
  std::string dll;  // empty: qkRN.dll beside the tool
  std::vector<Call> calls;
  std::string error;  // non-empty: nothing may be called (UTF-8)
};

// The largest buffer the tool hands to GetMember.
constexpr int32_t kMaxCapacity = 64 * 1024 * 1024;

Parsed ParseArgs(const std::vector<std::string>& args);

// The table of exports with their fields.
std::string ListExports();

}  // namespace qkcall
