// The host's side of GetMember: the answer to the private message 2552.
// Before answering 0 the host leaves the member list as mem.dat, scrambled
// with the default key (the empty key), and closes the file; the library
// reads and deletes it. The stand-in can also answer another word (and leave
// nothing), or write the file and keep it open without sharing, so that the
// library's open fails.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "HelperHost.h"

namespace qkhost {

struct MemberFileOptions {
  // The member text, as the caller is to get it (GBK bytes).
  std::string text;
  // Where mem.dat goes; empty: the folder of this process's executable
  // (the caller's, when the host runs inside the calling process).
  std::string directory;
  // The answer word. Not 0: answered as it is, and no file is written.
  uint32_t answer = 0;
  // Write mem.dat, then keep it open without sharing until Release().
  bool holdOpen = false;
  // text is the file's content as it stands, not scrambled (to leave a
  // malformed, empty or padded file).
  bool raw = false;
  // The scrambling key; empty: the default key, as the library expects (any
  // other key is a host fault, for the host check to find).
  std::string key;
};

// The state behind one installed handler; shared with the handler, so it
// lives as long as either.
class MemberFile {
 public:
  explicit MemberFile(MemberFileOptions options);
  ~MemberFile();
  MemberFile(const MemberFile&) = delete;
  MemberFile& operator=(const MemberFile&) = delete;

  void Set(MemberFileOptions options);
  MemberFileOptions Options() const;
  // Full path of mem.dat as configured now.
  std::string Path() const;
  // Closes a file held open by holdOpen.
  void Release();
  // Times the message was answered.
  int Served() const;

  // What the handler does with one message 2552; returns the answer word.
  uint32_t Answer();

 private:
  mutable std::mutex lock_;
  MemberFileOptions options_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  int served_ = 0;
};

// Folder of this process's executable, with a trailing backslash.
std::string OwnExeDir();

// Installs the handler of 2552 on host. A failure to write mem.dat is
// answered with 1 (nothing to read).
std::shared_ptr<MemberFile> InstallMemberFile(HelperHost& host, MemberFileOptions options = {});

}  // namespace qkhost
