// One café session against qkRN.dll, in C#: register with the host, swipe
// the card of customer 张三, ask whether the card is activated, fetch the
// member list, and after every call act on what GetLastCallStatus says it
// came to. Prints one line per call and one line of what it does about it.
//
// Build with the binding bindings/csharp/Qkrn.cs, as a 32-bit (x86) program:
//   mcs -unsafe -platform:x86 -out:CafeSession.exe bindings/csharp/Qkrn.cs examples/csharp/CafeSession.cs
//   .NET SDK: <PlatformTarget>x86</PlatformTarget>, <AllowUnsafeBlocks>true</AllowUnsafeBlocks>
// Run it beside qkRN.dll and the host's qkWrtLog.dll, with the host running.
// Exit code 0 when every step was answered, 1 otherwise.
using System;
using QkRN;

static unsafe class CafeSession
{
    const string CardNumber = "8001234";
    const string Holder = "张三";

    static string OutcomeName(int outcome)
    {
        switch (outcome)
        {
            case Qkrn.QKRN_STATUS_ANSWERED: return "ANSWERED";
            case Qkrn.QKRN_STATUS_NOT_REGISTERED: return "NOT_REGISTERED";
            case Qkrn.QKRN_STATUS_NO_WINDOW: return "NO_WINDOW";
            case Qkrn.QKRN_STATUS_SEND_FAILED: return "SEND_FAILED";
            case Qkrn.QKRN_STATUS_TIMED_OUT: return "TIMED_OUT";
            case Qkrn.QKRN_STATUS_NO_REPLY: return "NO_REPLY";
            case Qkrn.QKRN_STATUS_BAD_ARGUMENT: return "BAD_ARGUMENT";
            case Qkrn.QKRN_STATUS_BUFFER_TOO_SMALL: return "BUFFER_TOO_SMALL";
            case Qkrn.QKRN_STATUS_NO_MEMBER_FILE: return "NO_MEMBER_FILE";
            default: return "unknown outcome";
        }
    }

    // What the last call on this thread came to: one line, and the outcome.
    static int Report()
    {
        var st = new QkrnCallStatus();
        st.size = (uint)sizeof(QkrnCallStatus);
        if (Qkrn.GetLastCallStatus(ref st) != 0)
        {
            Console.WriteLine("no call to report");
            return -1;
        }
        string name = QkrnText.GetText(st.exportName, Qkrn.QKRN_STATUS_EXPORT_NAME_SIZE);
        Console.WriteLine("{0}: {1}, result {2} (code {3}, window {4}, send error {5}, {6} ms)", name,
                          OutcomeName(st.outcome), st.result, st.helperCode, st.window, st.sendError,
                          st.elapsedMs);
        return st.outcome;
    }

    static void Say(string what) { Console.WriteLine("  -> " + what); }

    // What every call may come to, whatever it was.
    static void CommonAdvice(int outcome)
    {
        switch (outcome)
        {
            case Qkrn.QKRN_STATUS_NO_WINDOW:
                Say("the host is not running (or runs as another user): start it, then register again");
                break;
            case Qkrn.QKRN_STATUS_SEND_FAILED:
                Say("the host's window is gone or refused the message: restart the host, or run both at " +
                    "the same level; register again");
                break;
            case Qkrn.QKRN_STATUS_BAD_ARGUMENT:
                Say("a fault in this program: fix the call");
                break;
            default:
                Say("see docs/threads.md");
                break;
        }
    }

    // RegisterToQK; true when the gated calls will now send.
    static bool Register()
    {
        var reg = new QkrnRegisterRecord(); // its layout is agreed with the host
        Qkrn.RegisterToQK(ref reg);
        int outcome = Report();
        if (outcome == Qkrn.QKRN_STATUS_ANSWERED) Say("registered");
        else if (outcome == Qkrn.QKRN_STATUS_TIMED_OUT) Say("the host is slow, but the request reached it: the gate is open");
        else CommonAdvice(outcome);
        return outcome == Qkrn.QKRN_STATUS_ANSWERED || outcome == Qkrn.QKRN_STATUS_TIMED_OUT;
    }

    // The steps of the session; each returns its call's outcome.
    static int Swipe()
    {
        var card = new QkrnCardRecord();
        QkrnText.PutText(card.scard, Qkrn.QKRN_CARD_NUMBER_SIZE, CardNumber);
        Qkrn.BrushCardInfoToQK(ref card);
        int outcome = Report();
        if (outcome == Qkrn.QKRN_STATUS_ANSWERED) Say("card swipe taken by the host");
        if (outcome == Qkrn.QKRN_STATUS_TIMED_OUT)
            Say("the host may still book this swipe: not repeated; ask the host before swiping again");
        return outcome;
    }

    static int Activation()
    {
        var act = new QkrnActivationRecord();
        QkrnText.PutText(act.cbIDCard, Qkrn.QKRN_ACTIVATION_CBIDCARD_SIZE, CardNumber);
        QkrnText.PutText(act.sCardID, Qkrn.QKRN_ACTIVATION_SCARDID_SIZE, CardNumber);
        Qkrn.GetActivation(ref act);
        int outcome = Report();
        if (outcome == Qkrn.QKRN_STATUS_ANSWERED)
        {
            // item 2 is the holder's name
            string name = QkrnText.GetText(act.item2, Qkrn.QKRN_ACTIVATION_ITEM2_SIZE);
            string card = QkrnText.GetText(act.sCardID, Qkrn.QKRN_ACTIVATION_SCARDID_SIZE);
            Say("card " + card + ", holder " + name + " (" +
                (name == Holder ? "the expected holder" : "another holder") + ")");
        }
        if (outcome == Qkrn.QKRN_STATUS_NO_REPLY)
            Say("no answer came back: check the rights on HKLM\\Software\\Brivane\\qkrnEx");
        if (outcome == Qkrn.QKRN_STATUS_TIMED_OUT) Say("no answer in time: a query may be asked again later");
        return outcome;
    }

    static int Members()
    {
        byte[] list = new byte[16];
        int length = 0;
        int answer = Qkrn.GetMember(list, list.Length, ref length);
        int outcome = Report();
        if (outcome == Qkrn.QKRN_STATUS_BUFFER_TOO_SMALL)
        {
            // The list is consumed; ask again with room for all of it.
            Say("the list needs " + length + " bytes: asking again with room for it");
            list = new byte[length];
            answer = Qkrn.GetMember(list, list.Length, ref length);
            outcome = Report();
        }
        if (outcome == Qkrn.QKRN_STATUS_ANSWERED && answer == Qkrn.QKRN_MEMBER_COPIED)
            Say("member list: " + QkrnText.Gbk.GetString(list, 0, length));
        else if (outcome == Qkrn.QKRN_STATUS_ANSWERED)
            Say("the host answered " + answer + ": no list");
        if (outcome == Qkrn.QKRN_STATUS_NO_MEMBER_FILE)
            Say("the host left no mem.dat: check that it may write to this program's folder");
        if (outcome == Qkrn.QKRN_STATUS_TIMED_OUT) Say("no answer in time: ask again later");
        return outcome;
    }

    // A step, and what every step gets: a refused call registers again and is
    // made once more.
    static bool Step(Func<int> run)
    {
        int outcome = run();
        if (outcome == Qkrn.QKRN_STATUS_NOT_REGISTERED)
        {
            Say("not registered: registering again");
            if (!Register()) return false;
            outcome = run();
        }
        if (outcome == Qkrn.QKRN_STATUS_NO_WINDOW || outcome == Qkrn.QKRN_STATUS_SEND_FAILED ||
            outcome == Qkrn.QKRN_STATUS_BAD_ARGUMENT)
            CommonAdvice(outcome);
        return outcome == Qkrn.QKRN_STATUS_ANSWERED;
    }

    static int Main()
    {
        Console.WriteLine("holder " + Holder + ", card " + CardNumber);
        bool answered = Register();
        answered = Step(Swipe) && answered;
        answered = Step(Activation) && answered;
        answered = Step(Members) && answered;
        Console.WriteLine(answered ? "session complete" : "session incomplete");
        return answered ? 0 : 1;
    }
}
