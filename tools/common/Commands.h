// The caller tool's diagnostic commands. Each takes the words after its own
// name and returns the tool's exit status. They print UTF-8.
//
//   qkCaller doctor [--dir DIR] [--exe PATH]    what each call depends on
//   qkCaller log FILE [--failures] ...          a qkrn.log, one line per call
//   qkCaller check-host [--only SIDE] ...       the host's helper windows
#pragma once

#include <string>
#include <vector>

namespace qkcall {

int RunDoctor(const std::vector<std::string>& args);
int RunLog(const std::vector<std::string>& args);
int RunCheckHost(const std::vector<std::string>& args);

// The command named by the first word, or null when it names none (the
// words are then exports to call).
using CommandFn = int (*)(const std::vector<std::string>&);
CommandFn FindCommand(const std::string& word);

}  // namespace qkcall
