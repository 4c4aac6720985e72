// The C# layer with strings (bindings/csharp/QkrnClient.cs over Qkrn.cs)
// calling the library, under Mono: the library is the Linux build on the
// fake platform (libqkrn_fake.so, mapped to "qkRN.dll" by this program's
// .config), whose scripted host (the qkfake_ functions) this test arranges
// before each call. The DllImports say StdCall; on x86-64 Linux that is the
// C convention, which the calls here show.
//  - every export × {answered, no window, not registered, timed out}: the
//    result, GetLastCallStatus's outcome, code and window, and what reached
//    the host (Chinese texts as GBK) or that nothing did;
//  - the queries' records back as strings; GBK both ways; texts that do not
//    fit or that GBK lacks refused before anything is sent;
//  - GetMember's buffer sizes and results;
//  - the call status per thread.
// Texts go through iconv's GBK table (GbkTable.cs), since Mono here may lack
// code page 936.
//   mono QkrnCallsTest.exe
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using QkRN;

static class QkrnCallsTest
{
    // ---- the scripted host in the same library
    const string Lib = "qkRN.dll";
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern void qkfake_reset();
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern void qkfake_set_window(int state);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern void qkfake_answer(int code, int word);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern void qkfake_reply(int code, byte[] text, int length);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern void qkfake_member(byte[] text, int length);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern int qkfake_sent(int code, byte[] buffer, int capacity);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern int qkfake_sent_count();
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern int qkfake_mailbox_count();

    const int NoWindow = 0, Answering = 1, TimingOut = 2;
    const int ErrorTimeout = 1460;

    static int failures, checks;
    static readonly Encoding Gbk = GbkTable.Shared;

    static void Check(bool ok, string what)
    {
        ++checks;
        if (!ok)
        {
            ++failures;
            Console.WriteLine("FAIL " + what);
        }
    }

    static byte[] G(string text) { return Gbk.GetBytes(text); }
    static string Hex(byte[] b) { return b == null ? "(none)" : BitConverter.ToString(b).Replace("-", ""); }

    static byte[] Sent(int code)
    {
        int n = qkfake_sent(code, null, 0);
        if (n < 0) return null;
        var b = new byte[n];
        qkfake_sent(code, b, n);
        return b;
    }

    // The bytes of a record at offset, and zeros to the field's end.
    static bool Holds(byte[] record, int offset, byte[] want, int fieldSize)
    {
        if (record == null || record.Length < offset + fieldSize) return false;
        for (int i = 0; i < fieldSize; ++i)
            if (record[offset + i] != (i < want.Length ? want[i] : (byte)0)) return false;
        return true;
    }

    static void Reply(int code, string text) { byte[] b = G(text); qkfake_reply(code, b, b.Length); }
    static void Members(string text) { byte[] b = G(text); qkfake_member(b, b.Length); }

    static int Main()
    {
        Console.OutputEncoding = new UTF8Encoding(false);
        var qk = new QkrnClient(Gbk);
        Table(qk);
        Queries(qk);
        Texts(qk);
        Member(qk);
        Threads(qk);
        Console.WriteLine(failures == 0 ? "all " + checks + " checks passed"
                                        : failures + " of " + checks + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    // ---- every export × {answered, no window, not registered, timed out}

    sealed class Row
    {
        public string Name;
        public int Code;
        public bool Gated = true;
        public bool SendStatus;        // AIOBrushCard, AIOBrushSecond: 1 when handled
        public int Answer;             // the helper's answer word
        public Func<QkrnClient, int> Call;
        public Func<byte[], bool> Arrived;  // the record as it reached the host
        public int NoAnswer;           // the result without an answer (GetMember: 1)
        public QkrnOutcome Answered = QkrnOutcome.Answered;
        public Action Arrange = () => { };
    }

    static Row[] Rows()
    {
        byte[] rest = Enumerable.Range(0, 136).Select(i => (byte)(i * 7 + 3)).ToArray();
        return new[]
        {
            new Row { Name = "RegisterToQK", Code = 2539, Gated = false, Answer = 7001,
                      Call = q => q.RegisterToQK(G("注册:网吧01")),
                      Arrived = r => r.Length == 491 && Holds(r, 0, G("注册:网吧01"), 491) },
            new Row { Name = "BrushCardInfoToQK", Code = 2540, Answer = 7002,
                      Call = q => q.BrushCardInfoToQK("卡8001234", rest),
                      Arrived = r => r.Length == 167 && Holds(r, 0, G("卡8001234"), 31) && Holds(r, 31, rest, 136) },
            new Row { Name = "NonlicetUserInfoToQK", Code = 2541, Answer = 7003,
                      Call = q => q.NonlicetUserInfoToQK(G("强制下线:张三")),
                      Arrived = r => r.Length == 307 && Holds(r, 0, G("强制下线:张三"), 307) },
            new Row { Name = "SMControl", Code = 2542, Answer = 7004,
                      Call = q => q.SMControl(G("控制字")),
                      Arrived = r => r.Length == 35 && Holds(r, 0, G("控制字"), 35) },
            new Row { Name = "AddMember", Code = 2543, Answer = 7005,
                      Call = q => q.AddMember(G("会员李四")),
                      Arrived = r => r.Length == 167 && Holds(r, 0, G("会员李四"), 167) },
            new Row { Name = "ActivationCard", Code = 2544, Answer = 7006,
                      Call = q => q.ActivationCard("激活8001235"),
                      Arrived = r => r.Length == 167 && Holds(r, 0, G("激活8001235"), 167) },
            new Row { Name = "GetOnline", Code = 2546, Answer = 7007,
                      Call = q => q.GetOnline(G("上机?")),
                      Arrived = r => r.Length == 31 && Holds(r, 0, G("上机?"), 31) },
            new Row { Name = "GetSomeThing", Code = 2547, Gated = false, Answer = 7008,
                      Call = q => q.GetSomeThing(G("信息")),
                      Arrived = r => r.Length == 516 && Holds(r, 0, G("信息"), 516) },
            new Row { Name = "BrushSecond", Code = 2548, Answer = 7009,
                      Call = q => q.BrushSecond(G("二代证")),
                      Arrived = r => r.Length == 751 && Holds(r, 0, G("二代证"), 751) },
            new Row { Name = "qkhcbAddCharge", Code = 2550, Gated = false, Answer = 7010,
                      Call = q => q.qkhcbAddCharge(G("充值50元")),
                      Arrived = r => r.Length == 208 && Holds(r, 0, G("充值50元"), 208) },
            new Row { Name = "AppUpMachine", Code = 2553, Answer = 7011,
                      Call = q => q.AppUpMachine("上机卡1", rest),
                      Arrived = r => r.Length == 214 && Holds(r, 0, G("上机卡1"), 31) && Holds(r, 31, rest, 136) },
            new Row { Name = "AppDownMachine", Code = 2554, Answer = 7012,
                      Call = q => q.AppDownMachine("下机卡2"),
                      Arrived = r => r.Length == 167 && Holds(r, 0, G("下机卡2"), 167) },
            new Row { Name = "SetScanServerIP", Code = 2555, Answer = 7013,
                      Call = q => q.SetScanServerIP("扫描服务器.网吧", true),
                      Arrived = r => r.Length == 129 && Holds(r, 0, G("扫描服务器.网吧"), 128) && r[128] == 1 },
            new Row { Name = "AIOBrushCard", Code = 2569, SendStatus = true, Answer = 7014,
                      Call = q => q.AIOBrushCard("一体机8001238"),
                      Arrived = r => r.Length == 167 && Holds(r, 0, G("一体机8001238"), 167) },
            new Row { Name = "AIOBrushSecond", Code = 2570, SendStatus = true, Answer = 7015,
                      Call = q => q.AIOBrushSecond(new string('5', 31)),
                      Arrived = r => r.Length == 751 && Holds(r, 0, G(new string('5', 31)), 751) },
            new Row { Name = "SetPoliceCenterInfo", Code = 2571, Answer = 7016,
                      Call = q => q.SetPoliceCenterInfo("公安.中心", "8080", "330100", true),
                      Arrived = r => r.Length == 54 && Holds(r, 0, G("公安.中心"), 32) && Holds(r, 32, G("8080"), 12) &&
                                     Holds(r, 44, G("330100"), 9) && r[53] == 1 },
            new Row { Name = "GetActivation", Code = 2545, Answer = 5,
                      Arrange = () => Reply(2545, "OK,8001234,张三"),
                      Call = q => { QkrnActivation a; return q.GetActivation("张三卡", "S-1", "330102199001011234", out a); },
                      Arrived = r => r.Length == 1804 && Holds(r, 0, G("张三卡"), 31) &&
                                     Holds(r, 140, G("330102199001011234"), 31) },
            new Row { Name = "qkhcbGetSomeStr", Code = 2549, Gated = false,
                      Arrange = () => Reply(2549, "欢迎光临"),
                      Call = q => { string s; return q.qkhcbGetSomeStr("会员余额", out s); },
                      Arrived = r => r.Length == 772 && Holds(r, 0, G("会员余额"), 512) },
            new Row { Name = "GetDATAttr", Code = 2551, Gated = false,
                      Arrange = () => Reply(2551, "金卡,x"),
                      Call = q => { string[] a; return q.GetDATAttr(out a); },
                      Arrived = r => r.Length == 1014 },
            new Row { Name = "GetMember", Code = 2552, Answer = 0, NoAnswer = 1,
                      Arrange = () => Members("8001234,张三"),
                      Call = q => { string m; return (int)q.GetMember(out m); },
                      Arrived = r => true },
        };
    }

    // The result an answered call returns: the answer word, the send status,
    // or what the query made of its reply.
    static int AnsweredResult(Row row)
    {
        if (row.SendStatus) return 1;
        switch (row.Name)
        {
            case "qkhcbGetSomeStr": return G("欢迎光临").Length;
            case "GetDATAttr": return G("金卡,x").Length;
            default: return row.Answer;
        }
    }

    static void Table(QkrnClient qk)
    {
        string[] columns = { "answered", "no window", "not registered", "timed out" };
        foreach (Row row in Rows())
            foreach (string column in columns)
            {
                string cell = row.Name + " / " + column;
                qkfake_reset();
                qkfake_set_window(Answering);
                qkfake_answer(2539, 7001);
                if (column != "not registered") Check(qk.RegisterToQK(null) == 7001, cell + ": registered");
                if (column == "no window") qkfake_set_window(NoWindow);
                if (column == "timed out") qkfake_set_window(TimingOut);
                qkfake_answer(row.Code, row.Answer);
                row.Arrange();
                int before = qkfake_sent_count();

                int result = row.Call(qk);
                QkrnCallInfo st = qk.LastCallStatus();
                byte[] arrived = row.Code == 2552 ? null : Sent(row.Code);
                bool refused = column == "not registered" && row.Gated && row.Name != "RegisterToQK";
                bool answered = column == "answered" || (column == "not registered" && !refused);

                int wantResult = answered ? AnsweredResult(row) : row.NoAnswer;
                QkrnOutcome wantOutcome = answered ? row.Answered
                                        : column == "no window" ? QkrnOutcome.NoWindow
                                        : column == "timed out" ? QkrnOutcome.TimedOut
                                        : QkrnOutcome.NotRegistered;
                Check(result == wantResult, cell + ": result " + result + ", want " + wantResult);
                Check(st != null && st.Outcome == wantOutcome && st.ExportName == row.Name &&
                      st.Result == result,
                      cell + ": status " + (st == null ? "none" : st.ToString()) + ", want " + wantOutcome);
                bool sent = answered || column == "timed out";
                if (st != null)
                    Check(sent ? st.HelperCode == row.Code && st.Window != 0 &&
                                 st.SendError == (column == "timed out" ? (uint)ErrorTimeout : 0u)
                               : st.HelperCode == 0 && st.Window == 0 && st.SendError == 0,
                          cell + ": code, window, send error in " + st);
                if (sent)
                    Check(qkfake_sent_count() == before + 1 && (row.Code == 2552 || row.Arrived(arrived)),
                          cell + ": what reached the host: " + Hex(arrived));
                else
                    Check(qkfake_sent_count() == before, cell + ": nothing reached the host");
                Check(qkfake_mailbox_count() == 0, cell + ": the mailbox is empty afterwards");
            }
    }

    // ---- the queries' records back as strings, Chinese texts included

    static void Queries(QkrnClient qk)
    {
        qkfake_reset();
        qkfake_set_window(Answering);
        qk.RegisterToQK(null);
        qkfake_answer(2545, 5);
        Reply(2545, "OK,8001234,张三,x3,12,-1,330102199001011234,7,d8,会员,d10,d11,d12,13,d14,15,卡A,卡B");
        QkrnActivation a;
        int r = qk.GetActivation("张三卡", "S-1", "330102199001011234", out a);
        byte[] sent = Sent(2545);
        Check(r == 5 && a.CbIDCard == "张三卡" && a.SCardID == "8001234" && a.Item2 == "张三" &&
              a.Item3 == "x3" && a.Item4 == 12 && a.Item5 == -1 && a.SIDCard == "330102199001011234" &&
              a.Item7 == 7 && a.Item8 == "d8" && a.Item9 == "会员" && a.Item10 == "d10" && a.Item11 == "d11" &&
              a.Item12 == "d12" && a.Item13 == 13 && a.Item14 == "d14" && a.Item15 == 15,
              "GetActivation's fields back as strings");
        string[] slots = a.Slots;
        Check(slots.Length == 10 && slots[0] == "卡A" && slots[1] == "卡B" && slots.Skip(2).All(s => s == ""),
              "GetActivation's slots: " + string.Join("|", slots));
        slots[0] = "changed";
        Check(a.Slots[0] == "卡A", "the slots handed out are a copy");
        Check(a.Item(2) == "张三" && a.Item(4) == "12" && a.Item(5) == "-1" && a.Item(16) == "卡A" &&
              a.Item(17) == "卡B" && a.Item(25) == "" && a.Item(0) == null && a.Item(26) == null,
              "GetActivation's items by number");
        // The token went out in sCardID's place, the caller's texts around it.
        string token = sent == null ? "" : Encoding.ASCII.GetString(sent, 31, 31).TrimEnd('\0');
        Check(token.Length > 0 && token.All(char.IsDigit) && Holds(sent, 0, G("张三卡"), 31),
              "GetActivation's record as sent: token " + token);

        // No reply: the record reduced to cbIDCard, NoReply.
        qkfake_reply(2545, null, -1);
        r = qk.GetActivation("张三卡", "S-1", "330102199001011234", out a);
        QkrnCallInfo st = qk.LastCallStatus();
        Check(r == 5 && a.CbIDCard == "张三卡" && a.SCardID == "" && a.Item2 == "" && a.Item4 == 0 &&
              st != null && st.Outcome == QkrnOutcome.NoReply,
              "GetActivation without a reply: " + (st == null ? "none" : st.ToString()));

        Reply(2549, "欢迎光临\"本店\"");
        string answer;
        r = qk.qkhcbGetSomeStr("会员余额", out answer);
        Check(r == 14 && answer == "欢迎光临\"本店\"", "qkhcbGetSomeStr: " + r + " " + answer);
        qkfake_reply(2549, null, -1);
        r = qk.qkhcbGetSomeStr(G("会员余额"), out answer);
        Check(r == 0 && answer == "", "qkhcbGetSomeStr without a reply: no answer, not the token: " + answer);

        Reply(2551, "金卡,\"余额 25\",x");
        string[] attrs;
        r = qk.GetDATAttr(out attrs);
        Check(r == G("金卡,\"余额 25\",x").Length && attrs.Length == 10 && attrs[0] == "金卡" &&
              attrs[1] == "余额 25" && attrs[2] == "x" && attrs.Skip(3).All(s => s == ""),
              "GetDATAttr: " + r + " " + string.Join("|", attrs));
    }

    // ---- GBK both ways, and what is refused before anything is sent

    static bool Throws<T>(Action a) where T : Exception
    {
        try { a(); } catch (T) { return true; }
        return false;
    }

    static void Texts(QkrnClient qk)
    {
        qkfake_reset();
        qkfake_set_window(Answering);
        qk.RegisterToQK(null);
        int before = qkfake_sent_count();
        var refused = new Dictionary<string, Action>
        {
            { "a card number of 32 bytes", () => qk.BrushCardInfoToQK(new string('1', 32)) },
            { "a card number of 16 Chinese characters (32 bytes)", () => qk.BrushCardInfoToQK(new string('卡', 16)) },
            { "a character GBK lacks", () => qk.BrushCardInfoToQK("a\U0001F600") },
            { "a police IP with no room for its NUL", () => qk.SetPoliceCenterInfo(new string('1', 32), "1", "1", true) },
            { "an area code of 9 characters", () => qk.SetPoliceCenterInfo("1", "1", new string('3', 9), true) },
            { "a registration record of 492 bytes", () => qk.RegisterToQK(new byte[492]) },
            { "a rest of 137 bytes", () => qk.BrushCardInfoToQK("1", new byte[137]) },
            { "a request of 513 bytes", () => { string s; qk.qkhcbGetSomeStr(new string('x', 513), out s); } },
            { "an activation cbIDCard of 32 bytes", () => { QkrnActivation a; qk.GetActivation(new string('1', 32), "", "", out a); } },
        };
        foreach (var kv in refused)
            Check(Throws<ArgumentException>(kv.Value), kv.Key + ": ArgumentException");
        Check(Throws<ArgumentNullException>(() => qk.BrushCardInfoToQK(null)), "a null card number");
        Check(Throws<ArgumentOutOfRangeException>(() => { string m; qk.GetMember(out m, -1); }), "a negative capacity");
        Check(qkfake_sent_count() == before, "nothing refused reached the host");

        // What just fits goes: 31 bytes, 15 Chinese characters and a digit.
        qk.BrushCardInfoToQK(new string('卡', 15) + "1");
        byte[] sent = Sent(2540);
        Check(Holds(sent, 0, G(new string('卡', 15) + "1"), 31) && sent[30] == (byte)'1',
              "a card number of 31 bytes, no NUL: " + Hex(sent));
        qk.SetPoliceCenterInfo(new string('1', 31), new string('2', 11), new string('3', 8), false);
        sent = Sent(2571);
        Check(sent != null && sent[31] == 0 && sent[43] == 0 && sent[52] == 0 && sent[53] == 0,
              "the police texts at full length keep their NULs: " + Hex(sent));

        // The default encoding is the runtime's code page 936, where it has one.
        Encoding own = null;
        try { own = new QkrnClient().Encoding; }
        catch (NotSupportedException e) { Check(e.Message.Contains("code page 936"), "no code page 936: " + e.Message); }
        if (own != null) Check(Hex(own.GetBytes("张三")) == "D5C5C8FD", "the runtime's code page 936");
    }

    // ---- GetMember's buffer sizes

    static void Member(QkrnClient qk)
    {
        string text = "8001234,张三";
        int size = G(text).Length;  // 12
        var cases = new[]
        {
            new { Capacity = (int?)size, Result = QkrnMemberResult.Copied, Length = size, Outcome = QkrnOutcome.Answered },
            new { Capacity = (int?)(size + 1), Result = QkrnMemberResult.Copied, Length = size, Outcome = QkrnOutcome.Answered },
            new { Capacity = (int?)(size - 1), Result = QkrnMemberResult.TooSmall, Length = size, Outcome = QkrnOutcome.BufferTooSmall },
            new { Capacity = (int?)0, Result = QkrnMemberResult.TooSmall, Length = size, Outcome = QkrnOutcome.BufferTooSmall },
            new { Capacity = (int?)null, Result = QkrnMemberResult.TooSmall, Length = size, Outcome = QkrnOutcome.BufferTooSmall },
        };
        foreach (var c in cases)
        {
            qkfake_reset();
            qkfake_set_window(Answering);
            qk.RegisterToQK(null);
            Members(text);
            byte[] buffer = c.Capacity == null ? null : Enumerable.Repeat((byte)0xBD, c.Capacity.Value).ToArray();
            int length;
            QkrnMemberResult r = qk.GetMember(buffer, out length);
            QkrnCallInfo st = qk.LastCallStatus();
            string what = "GetMember into " + (c.Capacity == null ? "no buffer" : c.Capacity + " bytes");
            Check(r == c.Result && length == c.Length, what + ": " + r + " " + length);
            Check(st != null && st.Outcome == c.Outcome && st.HelperCode == 2552, what + ": status " + st);
            if (r == QkrnMemberResult.Copied)
                Check(Hex(buffer.Take(size).ToArray()) == Hex(G(text)) && buffer.Skip(size).All(b => b == 0xBD),
                      what + ": the text, nothing after it: " + Hex(buffer));
            else if (buffer != null)
                Check(buffer.All(b => b == 0xBD), what + ": nothing copied");
        }

        // The text: a first call with too little room, a second with the size.
        qkfake_reset();
        qkfake_set_window(Answering);
        qk.RegisterToQK(null);
        Members(text);
        int before = qkfake_sent_count();
        string members;
        QkrnMemberResult res = qk.GetMember(out members, 4);
        Check(res == QkrnMemberResult.Copied && members == text && qkfake_sent_count() == before + 2,
              "GetMember as text, asked twice: " + res + " " + members);
        before = qkfake_sent_count();
        res = qk.GetMember(out members);
        Check(res == QkrnMemberResult.Copied && members == text && qkfake_sent_count() == before + 1,
              "GetMember as text, room enough: asked once");

        // No list; the helper's own answers 1 and 2, passed on without a length.
        qkfake_member(null, -1);
        res = qk.GetMember(out members);
        QkrnCallInfo s = qk.LastCallStatus();
        Check(res == QkrnMemberResult.None && members == null && s != null && s.Outcome == QkrnOutcome.NoMemberFile,
              "GetMember without mem.dat: " + res + " " + s);
        foreach (int own in new[] { 1, 2 })
        {
            qkfake_answer(2552, own);
            int length;
            res = qk.GetMember(new byte[64], out length);
            s = qk.LastCallStatus();
            Check((int)res == own && length == -1 && s != null && s.Outcome == QkrnOutcome.Answered && s.Result == own,
                  "the helper's own answer " + own + ": " + res + " length " + length + " " + s);
        }
    }

    // ---- the status is the calling thread's

    static void Threads(QkrnClient qk)
    {
        qkfake_reset();
        qkfake_set_window(Answering);
        qkfake_answer(2539, 7001);
        qk.RegisterToQK(null);
        QkrnCallInfo other = null;
        bool otherHadNone = false;
        var t = new Thread(() =>
        {
            otherHadNone = qk.LastCallStatus() == null;
            qkfake_set_window(NoWindow);
            qk.BrushCardInfoToQK("8001234");
            other = qk.LastCallStatus();
        });
        t.Start();
        Check(t.Join(30000), "the other thread ended");
        QkrnCallInfo mine = qk.LastCallStatus();
        Check(otherHadNone, "a new thread has no status");
        Check(other != null && other.ExportName == "BrushCardInfoToQK" && other.Outcome == QkrnOutcome.NoWindow,
              "the other thread's status: " + other);
        Check(mine != null && mine.ExportName == "RegisterToQK" && mine.Outcome == QkrnOutcome.Answered &&
              mine.Result == 7001, "this thread's status is its own: " + mine);
    }
}
