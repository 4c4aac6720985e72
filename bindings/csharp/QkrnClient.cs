// qkRN.dll for C# callers: the layer with strings, over the raw declarations
// of Qkrn.cs (compile the two together).
//
// QkrnClient has one method per export, named as the export, that takes and
// returns .NET strings, byte arrays and managed records; it copies them into
// the library's record and back, so a caller writes no unsafe code and never
// touches a fixed buffer. Texts go to the library as GBK (code page 936, see
// QkrnText.Gbk) or through the Encoding given to the constructor.
//
//   var qk = new QkrnClient();
//   qk.RegisterToQK(registration);              // byte[], the host's layout
//   int answer = qk.BrushCardInfoToQK("8001234");
//   QkrnCallInfo why = qk.LastCallStatus();     // why a 0 came back
//   if (why != null && why.Outcome == QkrnOutcome.TimedOut) { /* do not swipe again */ }
//   QkrnActivation act;
//   qk.GetActivation("8001234", "8001234", "330102199001011234", out act);
//   string name = act.Item2;
//   string members;
//   if (qk.GetMember(out members) == QkrnMemberResult.Copied) { ... }
//
// A text that does not fit its field, or holds a character GBK lacks, is
// refused with an ArgumentException before anything is sent; byte arrays
// longer than their record part likewise. Shorter ones are padded with zeros.
// Every method calls the export on the calling thread, so LastCallStatus
// tells about the calling thread's last call. The process must be 32-bit.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace QkRN
{
    /// <summary>What GetMember returned. Values other than these three are the
    /// helper window's own answer, passed on (the enum holds them as they
    /// are).</summary>
    public enum QkrnMemberResult
    {
        /// <summary>The text is in the buffer; length holds its size.</summary>
        Copied = Qkrn.QKRN_MEMBER_COPIED,
        /// <summary>Not registered, no window, no or bad member file.</summary>
        None = Qkrn.QKRN_MEMBER_NONE,
        /// <summary>length holds the size needed; nothing copied.</summary>
        TooSmall = Qkrn.QKRN_MEMBER_TOO_SMALL,
    }

    /// <summary>What a call came to, as GetLastCallStatus tells it.</summary>
    public enum QkrnOutcome
    {
        /// <summary>The helper handled the request in time; the result is its
        /// answer (GetMember: the list was copied).</summary>
        Answered = Qkrn.QKRN_STATUS_ANSWERED,
        /// <summary>Refused before sending: register again.</summary>
        NotRegistered = Qkrn.QKRN_STATUS_NOT_REGISTERED,
        /// <summary>No helper window (the host is not running); nothing sent.</summary>
        NoWindow = Qkrn.QKRN_STATUS_NO_WINDOW,
        /// <summary>The window is gone or refused the message.</summary>
        SendFailed = Qkrn.QKRN_STATUS_SEND_FAILED,
        /// <summary>No answer in time, or the window was hung: the host may
        /// still act on the request, so do not repeat a card swipe blindly.</summary>
        TimedOut = Qkrn.QKRN_STATUS_TIMED_OUT,
        /// <summary>A query was answered but no usable reply was left.</summary>
        NoReply = Qkrn.QKRN_STATUS_NO_REPLY,
        /// <summary>The call stopped at its arguments.</summary>
        BadArgument = Qkrn.QKRN_STATUS_BAD_ARGUMENT,
        /// <summary>GetMember: the buffer was too small.</summary>
        BufferTooSmall = Qkrn.QKRN_STATUS_BUFFER_TOO_SMALL,
        /// <summary>GetMember: answered, but no readable member file.</summary>
        NoMemberFile = Qkrn.QKRN_STATUS_NO_MEMBER_FILE,
    }

    /// <summary>A copy of GetLastCallStatus's record.</summary>
    public sealed class QkrnCallInfo
    {
        public QkrnOutcome Outcome { get; internal set; }
        /// <summary>What the call returned.</summary>
        public int Result { get; internal set; }
        /// <summary>The code sent (2552 for GetMember), 0 when nothing was sent.</summary>
        public int HelperCode { get; internal set; }
        /// <summary>The window it went to, 0 when none.</summary>
        public uint Window { get; internal set; }
        /// <summary>The send's last error, 0 when nothing was sent.</summary>
        public uint SendError { get; internal set; }
        public uint ElapsedMs { get; internal set; }
        public string ExportName { get; internal set; }

        public override string ToString()
        {
            return ExportName + ": " + Outcome + ", result " + Result + ", code " + HelperCode +
                   ", window " + Window + ", send error " + SendError + ", " + ElapsedMs + " ms";
        }
    }

    /// <summary>GetActivation's record as it came back, copied out: the caller's
    /// cbIDCard and the reply's items (item n in the property named ItemN; item
    /// 1 SCardID, item 6 SIDCard, items 16 to 25 Slots[0] to Slots[9]). Texts
    /// are empty and numbers 0 where the reply had nothing.</summary>
    public sealed class QkrnActivation
    {
        public string CbIDCard { get; internal set; }
        public string SCardID { get; internal set; }
        public string Item2 { get; internal set; }
        public string Item3 { get; internal set; }
        public int Item4 { get; internal set; }
        public int Item5 { get; internal set; }
        public string SIDCard { get; internal set; }
        public int Item7 { get; internal set; }
        public string Item8 { get; internal set; }
        public string Item9 { get; internal set; }
        public string Item10 { get; internal set; }
        public string Item11 { get; internal set; }
        public string Item12 { get; internal set; }
        public int Item13 { get; internal set; }
        public string Item14 { get; internal set; }
        public int Item15 { get; internal set; }
        /// <summary>The ten slots; a copy, so changing it changes nothing here.</summary>
        public string[] Slots { get { return (string[])slots.Clone(); } }
        internal string[] slots = new string[Qkrn.QKRN_ACTIVATION_SLOTS];

        /// <summary>Item n of the reply by its number (1 to 25), numbers in
        /// decimal; null for any other number.</summary>
        public string Item(int n)
        {
            switch (n)
            {
                case 1: return SCardID;
                case 2: return Item2;
                case 3: return Item3;
                case 4: return Item4.ToString();
                case 5: return Item5.ToString();
                case 6: return SIDCard;
                case 7: return Item7.ToString();
                case 8: return Item8;
                case 9: return Item9;
                case 10: return Item10;
                case 11: return Item11;
                case 12: return Item12;
                case 13: return Item13.ToString();
                case 14: return Item14;
                case 15: return Item15.ToString();
            }
            if (n >= 16 && n < 16 + Qkrn.QKRN_ACTIVATION_SLOTS) return slots[n - 16];
            return null;
        }
    }

    /// <summary>The exports with .NET strings; see the file's head.</summary>
    public sealed class QkrnClient
    {
        readonly Encoding encoding;

        /// <summary>Texts as code page 936 (QkrnText.Gbk, asked on first use).</summary>
        public QkrnClient() { }

        /// <summary>Texts through this encoding (null: code page 936).</summary>
        public QkrnClient(Encoding encoding) { this.encoding = encoding; }

        /// <summary>The encoding of the texts.</summary>
        public Encoding Encoding { get { return encoding ?? QkrnText.Gbk; } }

        // ---- copying in and out; the records are locals, so their fixed
        // buffers need no fixed statement.

        unsafe void Text(byte* field, int size, string text, bool nulNeeded, string name)
        {
            if (text == null) throw new ArgumentNullException(name);
            byte[] bytes = QkrnText.ToGbk(text, Encoding);
            int room = nulNeeded ? size - 1 : size;
            if (bytes.Length > room)
                throw new ArgumentException(name + ": the text takes " + bytes.Length +
                                            " bytes as GBK, the field holds " + room, name);
            QkrnText.PutBytes(field, size, bytes, nulNeeded);
        }

        unsafe string Text(byte* field, int size)
        {
            return QkrnText.GetText(field, size, Encoding);
        }

        // A record passed through whole: the bytes, then zeros to its size.
        static T Record<T>(byte[] bytes) where T : struct
        {
            int size = Marshal.SizeOf(typeof(T));
            if (bytes != null && bytes.Length > size)
                throw new ArgumentException("record: " + bytes.Length + " bytes, the record holds " + size,
                                            "record");
            var image = new byte[size];
            if (bytes != null) Array.Copy(bytes, image, bytes.Length);
            GCHandle pinned = GCHandle.Alloc(image, GCHandleType.Pinned);
            try { return (T)Marshal.PtrToStructure(pinned.AddrOfPinnedObject(), typeof(T)); }
            finally { pinned.Free(); }
        }

        static unsafe void Bytes(byte* field, int size, byte[] bytes, string name)
        {
            if (bytes == null) return;  // the record's zeros
            if (bytes.Length > size)
                throw new ArgumentException(name + ": " + bytes.Length + " bytes, the record holds " + size,
                                            name);
            for (int i = 0; i < bytes.Length; ++i) field[i] = bytes[i];
        }

        // ---- Registration

        /// <summary>RegisterToQK with the 491-byte registration record (the host's
        /// layout; a shorter array is padded with zeros, null is all zeros).</summary>
        public int RegisterToQK(byte[] record)
        {
            var r = Record<QkrnRegisterRecord>(record);
            return Qkrn.RegisterToQK(ref r);
        }

        // ---- One-way forwarding exports: the card number as text, the rest
        // of the record (the host's) as bytes.

        unsafe QkrnCardRecord Card(string cardNumber, byte[] rest)
        {
            var r = new QkrnCardRecord();
            Text(r.scard, Qkrn.QKRN_CARD_NUMBER_SIZE, cardNumber, false, "cardNumber");
            Bytes(r.rest, Qkrn.QKRN_CARD_SIZE - Qkrn.QKRN_CARD_NUMBER_SIZE, rest, "rest");
            return r;
        }

        public int BrushCardInfoToQK(string cardNumber, byte[] rest = null)
        {
            QkrnCardRecord r = Card(cardNumber, rest);
            return Qkrn.BrushCardInfoToQK(ref r);
        }

        public int ActivationCard(string cardNumber, byte[] rest = null)
        {
            QkrnCardRecord r = Card(cardNumber, rest);
            return Qkrn.ActivationCard(ref r);
        }

        public int AppDownMachine(string cardNumber, byte[] rest = null)
        {
            QkrnCardRecord r = Card(cardNumber, rest);
            return Qkrn.AppDownMachine(ref r);
        }

        /// <summary>Nonzero when the helper handled the message in time.</summary>
        public int AIOBrushCard(string cardNumber, byte[] rest = null)
        {
            QkrnCardRecord r = Card(cardNumber, rest);
            return Qkrn.AIOBrushCard(ref r);
        }

        public unsafe int AppUpMachine(string cardNumber, byte[] rest = null)
        {
            var r = new QkrnAppUpRecord();
            Text(r.scard, Qkrn.QKRN_CARD_NUMBER_SIZE, cardNumber, false, "cardNumber");
            Bytes(r.rest, Qkrn.QKRN_APPUP_SIZE - Qkrn.QKRN_CARD_NUMBER_SIZE, rest, "rest");
            return Qkrn.AppUpMachine(ref r);
        }

        /// <summary>Nonzero when the helper handled the message in time.</summary>
        public unsafe int AIOBrushSecond(string cardNumber, byte[] rest = null)
        {
            var r = new QkrnAioSecondRecord();
            Text(r.scard, Qkrn.QKRN_CARD_NUMBER_SIZE, cardNumber, false, "cardNumber");
            Bytes(r.rest, Qkrn.QKRN_AIO_SECOND_SIZE - Qkrn.QKRN_CARD_NUMBER_SIZE, rest, "rest");
            return Qkrn.AIOBrushSecond(ref r);
        }

        public unsafe int SetScanServerIP(string serverIp, bool isOpen)
        {
            var r = new QkrnScanServerRecord();
            Text(r.ServerIP, Qkrn.QKRN_SCAN_SERVER_IP_SIZE, serverIp, false, "serverIp");
            r.IsOpen = isOpen ? (byte)1 : (byte)0;
            return Qkrn.SetScanServerIP(ref r);
        }

        /// <summary>Each text must leave room for its NUL (31, 11 and 8 bytes at most).</summary>
        public unsafe int SetPoliceCenterInfo(string ip, string port, string areaCode, bool isOpen)
        {
            var r = new QkrnPoliceCenterRecord();
            Text(r.IP, Qkrn.QKRN_POLICE_IP_SIZE, ip, true, "ip");
            Text(r.Port, Qkrn.QKRN_POLICE_PORT_SIZE, port, true, "port");
            Text(r.AreaCode, Qkrn.QKRN_POLICE_AREA_CODE_SIZE, areaCode, true, "areaCode");
            r.IsOpen = isOpen ? (byte)1 : (byte)0;
            return Qkrn.SetPoliceCenterInfo(ref r);
        }

        // Records passed through whole (the host's layouts).

        public int NonlicetUserInfoToQK(byte[] record)
        {
            var r = Record<QkrnNonlicetUserRecord>(record);
            return Qkrn.NonlicetUserInfoToQK(ref r);
        }

        public int SMControl(byte[] record)
        {
            var r = Record<QkrnControlRecord>(record);
            return Qkrn.SMControl(ref r);
        }

        public int AddMember(byte[] record)
        {
            var r = Record<QkrnAddMemberRecord>(record);
            return Qkrn.AddMember(ref r);
        }

        public int GetOnline(byte[] record)
        {
            var r = Record<QkrnOnlineRecord>(record);
            return Qkrn.GetOnline(ref r);
        }

        public int GetSomeThing(byte[] record)
        {
            var r = Record<QkrnSomeThingRecord>(record);
            return Qkrn.GetSomeThing(ref r);
        }

        public int BrushSecond(byte[] record)
        {
            var r = Record<QkrnBrushSecondRecord>(record);
            return Qkrn.BrushSecond(ref r);
        }

        public int qkhcbAddCharge(byte[] record)
        {
            var r = Record<QkrnChargeRecord>(record);
            return Qkrn.qkhcbAddCharge(ref r);
        }

        // ---- Queries with replies

        /// <summary>GetActivation: the caller's cbIDCard, sCardID and sIDCard go
        /// out (the library sends its reply token in sCardID's place); the
        /// record as it came back is copied into activation. Returns the
        /// helper's answer word.</summary>
        public unsafe int GetActivation(string cbIDCard, string sCardID, string sIDCard,
                                        out QkrnActivation activation)
        {
            var r = new QkrnActivationRecord();
            Text(r.cbIDCard, Qkrn.QKRN_ACTIVATION_CBIDCARD_SIZE, cbIDCard, false, "cbIDCard");
            Text(r.sCardID, Qkrn.QKRN_ACTIVATION_SCARDID_SIZE, sCardID, false, "sCardID");
            Text(r.sIDCard, Qkrn.QKRN_ACTIVATION_SIDCARD_SIZE, sIDCard, false, "sIDCard");
            int answer = Qkrn.GetActivation(ref r);
            var a = new QkrnActivation
            {
                CbIDCard = Text(r.cbIDCard, Qkrn.QKRN_ACTIVATION_CBIDCARD_SIZE),
                SCardID = Text(r.sCardID, Qkrn.QKRN_ACTIVATION_SCARDID_SIZE),
                Item2 = Text(r.item2, Qkrn.QKRN_ACTIVATION_ITEM2_SIZE),
                Item3 = Text(r.item3, Qkrn.QKRN_ACTIVATION_ITEM3_SIZE),
                Item4 = r.item4,
                Item5 = r.item5,
                SIDCard = Text(r.sIDCard, Qkrn.QKRN_ACTIVATION_SIDCARD_SIZE),
                Item7 = r.item7,
                Item8 = Text(r.item8, Qkrn.QKRN_ACTIVATION_ITEM8_SIZE),
                Item9 = Text(r.item9, Qkrn.QKRN_ACTIVATION_ITEM9_SIZE),
                Item10 = Text(r.item10, Qkrn.QKRN_ACTIVATION_ITEM10_SIZE),
                Item11 = Text(r.item11, Qkrn.QKRN_ACTIVATION_ITEM11_SIZE),
                Item12 = Text(r.item12, Qkrn.QKRN_ACTIVATION_ITEM12_SIZE),
                Item13 = r.item13,
                Item14 = Text(r.item14, Qkrn.QKRN_ACTIVATION_ITEM14_SIZE),
                Item15 = r.item15,
            };
            for (int i = 0; i < Qkrn.QKRN_ACTIVATION_SLOTS; ++i)
                a.slots[i] = Text(r.slots + i * Qkrn.QKRN_ACTIVATION_SLOT_SIZE, Qkrn.QKRN_ACTIVATION_SLOT_SIZE);
            activation = a;
            return answer;
        }

        /// <summary>qkhcbGetSomeStr with a text request (at most 512 bytes as
        /// GBK). Returns the reply's length in bytes, 0 when there was none;
        /// answer is the reply, "" when the result is 0 (the answer area then
        /// holds the library's token, which is no answer).</summary>
        public unsafe int qkhcbGetSomeStr(string request, out string answer)
        {
            if (request == null) throw new ArgumentNullException("request");
            return qkhcbGetSomeStr(QkrnText.ToGbk(request, Encoding), out answer);
        }

        /// <summary>The same with the request's bytes as they are.</summary>
        public unsafe int qkhcbGetSomeStr(byte[] request, out string answer)
        {
            var r = new QkrnTextQueryBuffer();
            Bytes(r.request, Qkrn.QKRN_TEXT_QUERY_REQUEST_SIZE, request, "request");
            int length = Qkrn.qkhcbGetSomeStr(ref r);
            answer = length > 0 ? Text(r.answer, Qkrn.QKRN_TEXT_QUERY_ANSWER_SIZE) : "";
            return length;
        }

        /// <summary>GetDATAttr: the reply's length, 0 when there was none; the ten
        /// attribute texts ("" for an empty slot).</summary>
        public unsafe int GetDATAttr(out string[] attributes)
        {
            var r = new QkrnAttrBuffer();
            int length = Qkrn.GetDATAttr(ref r);
            var slots = new string[Qkrn.QKRN_ATTR_SLOTS];
            for (int i = 0; i < slots.Length; ++i)
                slots[i] = Text(r.slots + i * Qkrn.QKRN_ATTR_SLOT_SIZE, Qkrn.QKRN_ATTR_SLOT_SIZE);
            attributes = slots;
            return length;
        }

        // ---- Member list. Every GetMember call asks the host once, and the
        // host writes its list anew for each.

        /// <summary>GetMember into buffer (its whole length is the capacity; null
        /// asks for the size only). length is the list's size in bytes on Copied
        /// and TooSmall, else -1.</summary>
        public QkrnMemberResult GetMember(byte[] buffer, out int length)
        {
            int n = -1;
            int result = Qkrn.GetMember(buffer, buffer == null ? 0 : buffer.Length, ref n);
            bool sized = result == Qkrn.QKRN_MEMBER_COPIED || result == Qkrn.QKRN_MEMBER_TOO_SMALL;
            length = sized ? n : -1;
            return (QkrnMemberResult)result;
        }

        /// <summary>The member list as text: one call with room for capacity
        /// bytes, and a second one with the size the first gave when that was
        /// too small. members is null unless the result is Copied.</summary>
        public QkrnMemberResult GetMember(out string members, int capacity = 65536)
        {
            if (capacity < 0) throw new ArgumentOutOfRangeException("capacity");
            members = null;
            int length;
            var buffer = new byte[capacity];
            QkrnMemberResult result = GetMember(buffer, out length);
            if (result == QkrnMemberResult.TooSmall && length > capacity)
            {
                buffer = new byte[length];
                result = GetMember(buffer, out length);
            }
            if (result == QkrnMemberResult.Copied && length >= 0 && length <= buffer.Length)
                members = Encoding.GetString(buffer, 0, length);
            return result;
        }

        // ---- Call status

        /// <summary>What the calling thread's last call of an export came to;
        /// null when this thread has made none.</summary>
        public unsafe QkrnCallInfo LastCallStatus()
        {
            var s = new QkrnCallStatus();
            s.size = (uint)Qkrn.QKRN_CALL_STATUS_SIZE;
            int r = Qkrn.GetLastCallStatus(ref s);
            if (r == 1) return null;
            if (r != 0)
                throw new InvalidOperationException("GetLastCallStatus refused the record (" + r + ")");
            return new QkrnCallInfo
            {
                Outcome = (QkrnOutcome)s.outcome,
                Result = s.result,
                HelperCode = s.helperCode,
                Window = s.window,
                SendError = s.sendError,
                ElapsedMs = s.elapsedMs,
                ExportName = QkrnText.GetText(s.exportName, Qkrn.QKRN_STATUS_EXPORT_NAME_SIZE, Encoding.ASCII),
            };
        }
    }
}
