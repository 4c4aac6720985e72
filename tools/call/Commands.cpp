/*
 * Maps a command word, matched exactly, to its function; unknown words give nullptr.
 */
#include "Commands.h"

namespace qkcall {

CommandFn FindCommand(const std::string& word) {
  if (word == "doctor") return &RunDoctor;
  if (word == "log") return &RunLog;
  if (word == "check-host") return &RunCheckHost;
  return nullptr;
}

}  // namespace qkcall
