/*
 * Puts together the help and usage texts: a command picks its synopsis, help message and name
 * through switches, and the texts come in the language in use. Usage gives the whole help,
 * UsageLine the short answer that points to it.
 */
#include "Usage.h"

#include "Messages.h"

namespace qkcall {

using qkmsg::Id;

bool IsHelpWord(const std::string& word) {
  return word == "--help" || word == "-h" || word == "/?" || word == "-?";
}

namespace {

Id SynopsisOf(Command c) {
  switch (c) {
    case Command::Tool: return Id::kSynopsisTool;
    case Command::Doctor: return Id::kSynopsisDoctor;
    case Command::Log: return Id::kSynopsisLog;
    case Command::CheckHost: return Id::kSynopsisCheckHost;
    case Command::HelperHost: return Id::kSynopsisHelperHost;
  }
  // Reached only by a value outside the enum; the tool's own text stands in.
  return Id::kSynopsisTool;
}

Id HelpOf(Command c) {
  switch (c) {
    case Command::Tool: return Id::kHelpTool;
    case Command::Doctor: return Id::kHelpDoctor;
    case Command::Log: return Id::kHelpLog;
    case Command::CheckHost: return Id::kHelpCheckHost;
    case Command::HelperHost: return Id::kHelpHelperHost;
  }
  return Id::kHelpTool;
}

const char* NameOf(Command c) {
  switch (c) {
    case Command::Tool: return "qkCaller";
    case Command::Doctor: return "qkCaller doctor";
    case Command::Log: return "qkCaller log";
    case Command::CheckHost: return "qkCaller check-host";
    case Command::HelperHost: return "qkHelperHost";
  }
  return "qkCaller";
}

// "usage: " / "用法：" (a full-width colon brings its own room).
std::string UsageWord() {
  const std::string w = qkmsg::Text(Id::kUsageWord);
  // Only the ASCII colon matches: the full-width one ends in the byte 9A in UTF-8, so it gets no
  // space.
  return !w.empty() && w.back() == ':' ? w + " " : w;
}

}  // namespace

std::string Usage(Command c) {
  // Nothing is added after the help message, so the message itself has to end with a line end.
  return UsageWord() + qkmsg::Text(SynopsisOf(c)) + "\n\n" + qkmsg::Text(HelpOf(c));
}

std::string UsageLine(Command c) {
  return UsageWord() + qkmsg::Text(SynopsisOf(c)) + "\n" + qkmsg::Format(Id::kSeeHelp, {NameOf(c)}) + "\n";
}

}  // namespace qkcall
