// Every text that `log` prints, in English and Chinese (UTF-8). A text's
// placeholders are {1}, {2}, ... in both languages.
#pragma once

#include <initializer_list>
#include <string>

namespace qkdiag {

enum class Lang { En, Zh };

enum class T {
  // a call's line
  Window, NoWindow, RefusedPart, Code, Send, LastErrorPart, MemberError, Result, Ms,
  UnfinishedEndsWith, UnfinishedGivenUp,
  // failure kinds
  FailNoWindow, FailRefused, FailFailed, FailTimedOut, FailUnfinished,
  // last error names
  ErrOk, ErrTimedOut, ErrInvalidWindow, ErrAccessDenied, ErrNumber,
  // summary
  SummaryCalls, SummaryCallsShown, PerExport, Failures, FailureCount, DurationLine, NoDurations,
  Loads, LoadsNone, LoadsMore, LoadsListHint, VersionUnknown,
  // notes on the reading
  NoteSinceToday, NoteSinceLastDay, NoteLast, NoteUtf8, NoteLongLines, NoteCutChar, NoteControl,
  NoteOddStamps, NoteHeldTooLong,
  // a file that is no log
  NotLogEmpty, NotLogUtf16, NotLogBinary, NotLogText, NotLogHint,
  // errors
  Usage, ErrUnknownOption, ErrWantsValue, ErrUnknownExport, ErrSince, ErrLast, ErrCard, ErrOneFile,
  ErrCannotRead, ErrNoDefault, ErrCannotWrite, ErrSeeHelp,
  // by hour
  HourHead, HourCalls, HourNoWindow, HourRefused, HourFailed, HourTimedOut, HourUnfinished, HourMedian,
  HourSlowest, HourNoTime, HourLegend, HourNone,
  // the HTML page
  HtmlTitle, HtmlPerMinute, HtmlPerHour, HtmlPerHours, HtmlCallsOk, HtmlDurations, HtmlMedian,
  HtmlSlowest, HtmlTimeout, HtmlLoad, HtmlHandle, HtmlSummary, HtmlFailing, HtmlMoreFailing, HtmlNoFailing,
  HtmlFile, HtmlSpan, HtmlCalls, HtmlLoads, HtmlHandles, HtmlKind, HtmlCount, HtmlWritten, HtmlNoTimes,
  Count_
};

const char* Text(T id, Lang lang);
// The text with its placeholders filled.
std::string Tx(Lang lang, T id, std::initializer_list<std::string> args = {});

}  // namespace qkdiag
