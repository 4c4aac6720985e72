// Where GetMember looks: the member file and the server marker, both in the
// directory of the loading process's executable.
#pragma once

#include <string>

#include "uGlobal/uGlobal.h"
#include "uRecordLog/uRecordLog.h"

namespace qk {

struct MemberPaths {
  std::string member;  // mem.dat
  std::string marker;  // qkServer.exe: when present, the server-side helper is asked
};

// Both empty when the path names no directory (the path query failed, or a
// bare name): a bare mem.dat would be looked up in the current directory.
inline MemberPaths MemberPathsFor(const std::string& exePath) {
  const std::string base = DirectoryOf(exePath);
  if (base.empty()) return MemberPaths{};
  return MemberPaths{base + kMemberFileName, base + kServerMarkerName};
}

}  // namespace qk
