// The tools' help texts, in the language in use: the whole help of the tool
// and of each command (--help, -h, /?), and the one usage line a bad
// argument is answered with.
#pragma once

#include <string>

namespace qkcall {

enum class Command { Tool, Doctor, Log, CheckHost, HelperHost };

// --help, -h, /? and -?.
bool IsHelpWord(const std::string& word);

// The whole help (ends with a line end).
std::string Usage(Command c);
// "usage: ..." and where the whole help is (ends with a line end).
std::string UsageLine(Command c);

}  // namespace qkcall
