// The texts of `log`. This file is UTF-8 and its texts stay UTF-8: they are
// built with u8 literals, so -fexec-charset=GBK leaves them alone.
#include "LogTexts.h"

namespace qkdiag {

namespace {

// Looks up the printed wording by id and language and fills in its numbered places. Each row of
// the constant table pairs one id with its English and Chinese text. Text uses the id's numeric
// value as an index into that table, so row order has to follow the order of the ids in T. Tx
// starts from what Text returns and replaces {1} to {9} with the caller's strings in a single
// pass. Nothing here changes after start-up, so calls share no mutable state.
struct Pair {
  // Repeats what the row's position already implies, so that Text can notice a row standing in the
  // wrong place.
  T id;
  // Written without the u8 prefix, so the compiler's execution charset applies to it. Keep it to
  // ASCII, whose bytes are the same in GBK and UTF-8; any other character would come out in GBK
  // amid UTF-8 output.
  const char* en;
  const char* zh;
};

// The ## puts u8 directly before the first quote of zh, so zh has to be a literal, not a macro
// name or a constant. Where a text is split over several adjacent literals, as in Usage, only the
// first gets the prefix, and the language applies it to the whole joined string. The cast is
// needed where u8 literals have the type char8_t (C++20); it leaves the bytes alone.
#define QK_TEXT(id, en, zh) {T::id, en, reinterpret_cast<const char*>(u8##zh)}

// A new text goes at the same position here as its id has in T. Both languages share one argument
// list, so {1} must mean the same thing in each; a translation may put the numbers in another
// order, because Tx goes by the number and not by the place. The size is left to the initialisers:
// with a fixed size, a forgotten row would be filled with zeros and the count below would still
// match.
const Pair kTexts[] = {
    QK_TEXT(Window, "window {1}", "窗口 {1}"),
    QK_TEXT(NoWindow, "no window", "无窗口"),
    QK_TEXT(RefusedPart, "not registered, refused by the gate", "未注册，被注册检查拒绝"),
    QK_TEXT(Code, "code {1}", "代码 {1}"),
    QK_TEXT(Send, "send {1}", "发送 {1}"),
    QK_TEXT(LastErrorPart, "(GetLastError {1} {2})", "(GetLastError {1} {2})"),
    QK_TEXT(MemberError, "member file error: {1}", "会员文件错误：{1}"),
    QK_TEXT(Result, "result {1}", "结果 {1}"),
    QK_TEXT(Ms, "{1} ms", "{1} 毫秒"),
    QK_TEXT(UnfinishedEndsWith, "unfinished: the log of this call ends with \"{1}\"",
            "未完成：此调用的日志止于“{1}”"),
    QK_TEXT(UnfinishedGivenUp, "unfinished: given up after \"{1}\", more than {2} calls open at once",
            "未完成：止于“{1}”，同时未结束的调用超过 {2} 个，不再等待"),
    QK_TEXT(FailNoWindow, "no window", "无窗口"),
    QK_TEXT(FailRefused, "refused by the gate", "被注册检查拒绝"),
    QK_TEXT(FailFailed, "failed", "失败"),
    QK_TEXT(FailTimedOut, "timed out", "超时"),
    QK_TEXT(FailUnfinished, "unfinished", "未完成"),
    QK_TEXT(ErrOk, "OK", "成功"),
    QK_TEXT(ErrTimedOut, "timed out", "超时"),
    QK_TEXT(ErrInvalidWindow, "invalid window handle", "窗口句柄无效"),
    QK_TEXT(ErrAccessDenied, "access denied", "拒绝访问"),
    QK_TEXT(ErrNumber, "error {1}", "错误 {1}"),
    QK_TEXT(SummaryCalls, "summary: {1} calls", "汇总：{1} 个调用"),
    QK_TEXT(SummaryCallsShown, "summary: {1} calls shown of {2}", "汇总：显示 {1} 个调用，共 {2} 个"),
    QK_TEXT(PerExport, "  calls per export:", "  各导出函数的调用数："),
    QK_TEXT(Failures, "  failures:", "  失败："),
    QK_TEXT(FailureCount, "{1} {2}", "{1} {2}"),
    QK_TEXT(DurationLine, "  duration: median {1}, slowest {2} ({3} at {4} [{5}])",
            "  耗时：中位数 {1}，最慢 {2}（{3}，{4} [{5}]）"),
    QK_TEXT(NoDurations, "  duration: no finished call with time stamps", "  耗时：没有带时间戳的已完成调用"),
    QK_TEXT(Loads, "  library loads: {1}, versions {2}, first {3}, last {4}",
            "  库加载：{1} 次，版本 {2}，首次 {3}，末次 {4}"),
    QK_TEXT(LoadsNone, "  library loads: 0", "  库加载：0 次"),
    QK_TEXT(LoadsMore, "    ... and {1} more", "    ……另有 {1} 次"),
    QK_TEXT(LoadsListHint, "  (--loads lists every load)", "  （--loads 列出每次加载）"),
    QK_TEXT(VersionUnknown, "unknown", "未知"),
    QK_TEXT(NoteSinceToday, "note: {1} {2} read as {3} (today)", "注意：{1} {2} 按 {3}（今天）理解"),
    QK_TEXT(NoteSinceLastDay, "note: {1} {2} read as {3} (the log's last day; the log does not reach today)",
            "注意：{1} {2} 按 {3} 理解（日志的最后一天；日志未写到今天）"),
    QK_TEXT(NoteLast, "note: --last {1}: the calls since {2}", "注意：--last {1}：{2} 以后的调用"),
    QK_TEXT(NoteUtf8, "note: the file is UTF-8 (with a byte order mark, as Notepad saves it); read as such",
            "注意：文件为 UTF-8（带字节顺序标记，记事本另存的格式），已按此读取"),
    QK_TEXT(NoteLongLines, "note: {1} lines longer than {2} bytes were cut (the first: line {3}; the longest {4} bytes)",
            "注意：{1} 行超过 {2} 字节，已截断（第一处：第 {3} 行；最长 {4} 字节）"),
    QK_TEXT(NoteCutChar, "note: the file ends in the middle of a character: its last line was cut off while being written",
            "注意：文件在一个字符的中间结束：最后一行在写入时被截断"),
    QK_TEXT(NoteControl, "note: {1} NUL bytes and {2} other control bytes in the file, shown as \\xNN",
            "注意：文件中有 {1} 个 NUL 字节和 {2} 个其他控制字节，显示为 \\xNN"),
    QK_TEXT(NoteOddStamps, "note: {1} lines carry a time stamp in a form this tool does not read (\"{2}\"): their calls have no time or duration",
            "注意：{1} 行的时间戳格式无法识别（“{2}”）：这些调用没有时间和耗时"),
    QK_TEXT(NoteHeldTooLong, "note: {1} calls were given up as unfinished: more than {2} calls were open at once",
            "注意：{1} 个调用按未完成处理：同时未结束的调用超过 {2} 个"),
    QK_TEXT(NotLogEmpty, "{1} is empty: it holds no line of the library's log",
            "{1} 是空文件：其中没有本库的日志行"),
    QK_TEXT(NotLogUtf16, "{1} is a UTF-16 file: it holds no line of the library's log as the library writes it (GBK); save it as ANSI or UTF-8",
            "{1} 是 UTF-16 文件：其中没有本库所写格式（GBK）的日志行；请另存为 ANSI 或 UTF-8"),
    QK_TEXT(NotLogBinary, "{1} looks like a binary file ({2} NUL bytes): it holds no line of the library's log",
            "{1} 像是二进制文件（{2} 个 NUL 字节）：其中没有本库的日志行"),
    QK_TEXT(NotLogText, "{1} holds no line of the library's log ({2} lines read; the first: \"{3}\")",
            "{1} 中没有本库的日志行（读了 {2} 行；第一行：“{3}”）"),
    QK_TEXT(NotLogHint, "hint: the library's log is qkpluglog\\qkrn.log beside qkRN.dll; its lines read [thread]text",
            "提示：本库的日志是 qkRN.dll 旁的 qkpluglog\\qkrn.log，每行为 [线程号]文字"),
    QK_TEXT(Usage,
            "usage: qkCaller log [FILE] [--failures] [--export NAME] [--card NUMBER]\n"
            "                    [--since TIME] [--until TIME] [--last 1h|30m|2d]\n"
            "                    [--by-hour] [--html FILE] [--loads]\n"
            "  FILE     the library's log; by default qkpluglog\\qkrn.log beside qkRN.dll\n"
            "  TIME     YYYY-MM-DD, \"YYYY-MM-DD HH:MM[:SS]\", or HH:MM[:SS] (today, or the log's last day)\n"
            "  exit status: 0 read, 2 bad argument, 3 file not read or written, 4 no line of the library's log\n",
            "用法：qkCaller log [文件] [--failures] [--export 函数名] [--card 卡号]\n"
            "                  [--since 时间] [--until 时间] [--last 1h|30m|2d]\n"
            "                  [--by-hour] [--html 文件] [--loads]\n"
            "  文件     本库的日志；默认为 qkRN.dll 旁的 qkpluglog\\qkrn.log\n"
            "  时间     YYYY-MM-DD、\"YYYY-MM-DD HH:MM[:SS]\" 或 HH:MM[:SS]（今天，或日志的最后一天）\n"
            "  退出码：0 已读取，2 参数错误，3 文件无法读取或写入，4 没有本库的日志行\n"),
    QK_TEXT(ErrUnknownOption, "unknown option \"{1}\"", "未知选项“{1}”"),
    QK_TEXT(ErrWantsValue, "{1} wants a value", "{1} 需要一个值"),
    QK_TEXT(ErrUnknownExport, "unknown export \"{1}\"", "未知的导出函数“{1}”"),
    QK_TEXT(ErrSince, "{1} wants YYYY-MM-DD, \"YYYY-MM-DD HH:MM[:SS]\" or HH:MM[:SS], not \"{2}\"",
            "{1} 需要 YYYY-MM-DD、\"YYYY-MM-DD HH:MM[:SS]\" 或 HH:MM[:SS]，而不是“{2}”"),
    QK_TEXT(ErrLast, "--last wants a number and h, m or d (1h, 30m, 2d), not \"{1}\"",
            "--last 需要数字加 h、m 或 d（1h、30m、2d），而不是“{1}”"),
    QK_TEXT(ErrCard, "--card wants the card or ID number as the log shows it, not \"{1}\"",
            "--card 需要日志中的卡号或证件号，而不是“{1}”"),
    QK_TEXT(ErrOneFile, "one log file only", "只能指定一个日志文件"),
    QK_TEXT(ErrCannotRead, "cannot read {1}: error {2} {3}", "无法读取 {1}：错误 {2} {3}"),
    QK_TEXT(ErrNoDefault, "no log file named, and none at {1}: error {2} {3}",
            "未指定日志文件，{1} 也不存在：错误 {2} {3}"),
    QK_TEXT(ErrCannotWrite, "cannot write {1}: error {2} {3}", "无法写入 {1}：错误 {2} {3}"),
    QK_TEXT(ErrSeeHelp, "(qkCaller log --help for usage)", "（用法见 qkCaller log --help）"),
    QK_TEXT(HourHead, "hour", "小时"),
    QK_TEXT(HourCalls, "calls", "调用"),
    QK_TEXT(HourNoWindow, "no window", "无窗口"),
    QK_TEXT(HourRefused, "refused", "被拒绝"),
    QK_TEXT(HourFailed, "failed", "失败"),
    QK_TEXT(HourTimedOut, "timed out", "超时"),
    QK_TEXT(HourUnfinished, "unfinished", "未完成"),
    QK_TEXT(HourMedian, "median", "中位数"),
    QK_TEXT(HourSlowest, "slowest", "最慢"),
    QK_TEXT(HourNoTime, "(no time)", "（无时间）"),
    QK_TEXT(HourLegend, "bar: # a call that worked, x a call that failed; one mark is {1} calls",
            "条形：# 成功的调用，x 失败的调用；每个符号代表 {1} 个调用"),
    QK_TEXT(HourNone, "no call to show by hour", "没有可按小时显示的调用"),
    QK_TEXT(HtmlTitle, "The library's log: {1}", "本库日志：{1}"),
    QK_TEXT(HtmlPerMinute, "Calls per minute", "每分钟的调用"),
    QK_TEXT(HtmlPerHour, "Calls per hour", "每小时的调用"),
    QK_TEXT(HtmlPerHours, "Calls per {1} hours", "每 {1} 小时的调用"),
    QK_TEXT(HtmlCallsOk, "worked", "成功"),
    QK_TEXT(HtmlDurations, "Durations against the time-outs (1000, 2000, 15000 ms)",
            "耗时与超时限制（1000、2000、15000 毫秒）"),
    QK_TEXT(HtmlMedian, "median", "中位数"),
    QK_TEXT(HtmlSlowest, "slowest", "最慢"),
    QK_TEXT(HtmlTimeout, "time-out {1} ms", "超时 {1} 毫秒"),
    QK_TEXT(HtmlLoad, "library loaded", "库已加载"),
    QK_TEXT(HtmlHandle, "a helper window's handle changed (the host was restarted)",
            "助手窗口句柄改变（主程序已重启）"),
    QK_TEXT(HtmlSummary, "Summary", "汇总"),
    QK_TEXT(HtmlFailing, "Failing calls", "失败的调用"),
    QK_TEXT(HtmlMoreFailing, "... and {1} more failing calls", "……另有 {1} 个失败的调用"),
    QK_TEXT(HtmlNoFailing, "No call failed.", "没有失败的调用。"),
    QK_TEXT(HtmlFile, "file", "文件"),
    QK_TEXT(HtmlSpan, "from, to", "起止"),
    QK_TEXT(HtmlCalls, "calls", "调用"),
    QK_TEXT(HtmlLoads, "library loads", "库加载"),
    QK_TEXT(HtmlHandles, "handle changes", "句柄改变"),
    QK_TEXT(HtmlKind, "kind", "类别"),
    QK_TEXT(HtmlCount, "count", "次数"),
    QK_TEXT(HtmlWritten, "{1} written", "已写入 {1}"),
    QK_TEXT(HtmlNoTimes, "The calls carry no time stamps: no timeline.", "调用没有时间戳：无法画时间线。"),
};

#undef QK_TEXT

// Stops the build when an id is added without its row, or a row without its id. It compares counts
// only, so two swapped rows get past it; the id comparison in Text catches those at run time.
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(T::Count_), "one pair per text");

}  // namespace

// The result is never null and points to a string literal, so it stays valid for the whole run and
// is not to be freed.
const char* Text(T id, Lang lang) {
  const size_t i = static_cast<size_t>(id);
  // The bound is tested first, so kTexts[i] is read only for an index inside the table. An id out
  // of range or a row out of place gives "?" instead of another text's words.
  if (i >= static_cast<size_t>(T::Count_) || kTexts[i].id != id) return "?";
  // Any language value other than Zh falls back to English.
  return lang == Lang::Zh ? kTexts[i].zh : kTexts[i].en;
}

// Inserted strings are not scanned again, so an argument that itself contains "{2}", such as a
// piece of a log line, is printed as it stands. For example, Code in English with the argument "5"
// turns "code {1}" into "code 5".
std::string Tx(Lang lang, T id, std::initializer_list<std::string> args) {
  const std::string f = Text(id, lang);
  std::string out;
  // The 32 extra bytes are only room for typical arguments; longer ones make the string grow.
  out.reserve(f.size() + 32);
  for (size_t i = 0; i < f.size(); ++i) {
    // Exactly one digit from 1 to 9 between braces counts, so "{0}" and "{10}" are copied
    // literally. The length test keeps f[i + 2] inside the string: for "{1}" alone, i is 0 and 2 <
    // 3 holds. Comparing single bytes is fine in UTF-8, where every byte of a multi-byte character
    // is 0x80 or above and cannot be mistaken for a brace.
    if (f[i] == '{' && i + 2 < f.size() && f[i + 1] >= '1' && f[i + 1] <= '9' && f[i + 2] == '}') {
      // Places count from 1 and arguments from 0: {1} gives 0, {5} gives 4.
      const size_t n = static_cast<size_t>(f[i + 1] - '1');
      // A place without an argument vanishes from the output, and surplus arguments are ignored;
      // neither is reported. An initializer_list has no operator[], hence the step from begin().
      if (n < args.size()) out += *(args.begin() + n);
      // Together with the loop's own ++i this passes all three characters of the place.
      i += 2;
    } else {
      // Copies one byte at a time; a multi-byte character arrives whole because its bytes follow
      // each other unchanged.
      out += f[i];
    }
  }
  return out;
}

}  // namespace qkdiag
