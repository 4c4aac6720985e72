// qkRN.dll for C# callers: the declarations of qkrn.h.
//
// The record sizes and the results of GetMember (class Qkrn), one struct per
// record of the header with the same names and field names (texts and
// pass-through bytes as fixed byte buffers; Pack = 1, so every field lies at
// the header's offset), the twenty-one exports (stdcall, imported by their
// exact names), and helpers that put a string into a GBK text field and read one
// back (class QkrnText).
//
// THE PROCESS MUST BE 32-BIT (x86). qkRN.dll is a 32-bit DLL; a 64-bit
// process cannot load it (BadImageFormatException). Build with
// <PlatformTarget>x86</PlatformTarget> (or AnyCPU with "Prefer 32-bit").
//
// Texts are ANSI, code page 936 (GBK). On .NET Framework and Mono (with its
// I18N.CJK assembly) the code page is there; on .NET Core and .NET 5 or later
// it comes from CodePagesEncodingProvider, registered here on first use
// (in the shared framework since .NET Core 3.0; before it, the package
// System.Text.Encoding.CodePages).
//
// Compile: mcs -unsafe Qkrn.cs (Mono), or with the .NET SDK and
// <AllowUnsafeBlocks>true</AllowUnsafeBlocks>.
//
// This file is the raw layer: the records as the library reads them, with
// fixed buffers. QkrnClient.cs, beside it, is the layer with strings: a class
// whose methods take and return .NET strings and managed records, with enums
// for GetMember's results and GetLastCallStatus's outcomes; its callers write
// no unsafe code and never touch a fixed buffer. Most programs want that one.
//
// The layouts and the text helpers are tested against the header with Mono,
// and the calls run under Mono against a Linux build of the library on a
// scripted stand-in host (same names, same record layouts).
//
// Use:
//   var card = new QkrnCardRecord();
//   unsafe { QkrnText.PutText(card.scard, Qkrn.QKRN_CARD_NUMBER_SIZE, "8001234"); }
//   int answer = Qkrn.BrushCardInfoToQK(ref card);
// Records go to the exports by reference: the library reads the caller's
// struct in place, and fills GetActivation's, qkhcbGetSomeStr's and
// GetDATAttr's struct in place. A fixed buffer of a struct that lives in an
// object (a field of a class, an array element) needs a fixed statement
// before its address is taken; a local struct does not.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace QkRN
{
    /// <summary>The sizes, the results of GetMember, the outcomes of
    /// GetLastCallStatus and the twenty-one exports.</summary>
    public static class Qkrn
    {
        public const string Dll = "qkRN.dll";

        // ---- Registration
        public const int QKRN_REGISTER_SIZE = 491;

        // ---- One-way forwarding exports
        public const int QKRN_CARD_NUMBER_SIZE = 31;
        public const int QKRN_CARD_SIZE = 167;
        public const int QKRN_SCAN_SERVER_IP_SIZE = 128;
        public const int QKRN_POLICE_IP_SIZE = 32;
        public const int QKRN_POLICE_PORT_SIZE = 12;
        public const int QKRN_POLICE_AREA_CODE_SIZE = 9;
        public const int QKRN_APPUP_SIZE = 214;
        public const int QKRN_AIO_SECOND_SIZE = 751;
        public const int QKRN_SCAN_SERVER_SIZE = 129;
        public const int QKRN_POLICE_CENTER_SIZE = 54;
        public const int QKRN_NONLICET_USER_SIZE = 307;
        public const int QKRN_CONTROL_SIZE = 35;
        public const int QKRN_ADD_MEMBER_SIZE = 167;
        public const int QKRN_ONLINE_SIZE = 31;
        public const int QKRN_SOME_THING_SIZE = 516;
        public const int QKRN_BRUSH_SECOND_SIZE = 751;
        public const int QKRN_CHARGE_SIZE = 208;

        // ---- Queries with replies
        public const int QKRN_ACTIVATION_SIZE = 1804;
        // The activation record's text fields.
        public const int QKRN_ACTIVATION_CBIDCARD_SIZE = 31;
        public const int QKRN_ACTIVATION_SCARDID_SIZE = 31;
        public const int QKRN_ACTIVATION_ITEM2_SIZE = 19;
        public const int QKRN_ACTIVATION_ITEM3_SIZE = 51;
        public const int QKRN_ACTIVATION_SIDCARD_SIZE = 31;
        public const int QKRN_ACTIVATION_ITEM8_SIZE = 11;
        public const int QKRN_ACTIVATION_ITEM9_SIZE = 256;
        public const int QKRN_ACTIVATION_ITEM10_SIZE = 51;
        public const int QKRN_ACTIVATION_ITEM11_SIZE = 22;
        public const int QKRN_ACTIVATION_ITEM12_SIZE = 256;
        public const int QKRN_ACTIVATION_ITEM14_SIZE = 11;
        public const int QKRN_ACTIVATION_SLOTS = 10;
        public const int QKRN_ACTIVATION_SLOT_SIZE = 101;
        public const int QKRN_TEXT_QUERY_SIZE = 772;
        public const int QKRN_TEXT_QUERY_REQUEST_SIZE = 512;
        public const int QKRN_TEXT_QUERY_ANSWER_SIZE = 260;
        public const int QKRN_ATTR_SIZE = 1014;
        public const int QKRN_ATTR_SLOTS = 10;
        public const int QKRN_ATTR_SLOT_SIZE = 101;

        // ---- Member list: the results of GetMember
        /// <summary>The text is in the buffer.</summary>
        public const int QKRN_MEMBER_COPIED = 0;
        /// <summary>Not registered, no window, no or bad member file.</summary>
        public const int QKRN_MEMBER_NONE = 1;
        /// <summary>length holds the size needed; nothing copied.</summary>
        public const int QKRN_MEMBER_TOO_SMALL = 2;

        // ---- Call status: the outcomes of GetLastCallStatus (QkrnOutcome in
        // the string layer)
        public const int QKRN_STATUS_ANSWERED = 0;
        public const int QKRN_STATUS_NOT_REGISTERED = 1;
        public const int QKRN_STATUS_NO_WINDOW = 2;
        public const int QKRN_STATUS_SEND_FAILED = 3;
        public const int QKRN_STATUS_TIMED_OUT = 4;
        public const int QKRN_STATUS_NO_REPLY = 5;
        public const int QKRN_STATUS_BAD_ARGUMENT = 6;
        public const int QKRN_STATUS_BUFFER_TOO_SMALL = 7;
        public const int QKRN_STATUS_NO_MEMBER_FILE = 8;
        public const int QKRN_STATUS_EXPORT_NAME_SIZE = 24;
        public const int QKRN_CALL_STATUS_SIZE = 52;

        // ---- Registration
        /// <summary>Hands the 491-byte registration record, unread, to the host's
        /// helper window; the helper's answer word, 0 when no window answered.
        /// After it the gated exports send too.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int RegisterToQK(ref QkrnRegisterRecord record);

        // ---- One-way forwarding exports
        // Each hands its record, unchanged, to one of the host's helper windows
        // and returns the helper's answer word; AIOBrushCard and AIOBrushSecond
        // return the send status instead (nonzero when the helper handled the
        // message in time). 0 when nothing was sent, the send failed or the
        // helper was late. All but GetSomeThing and qkhcbAddCharge send nothing
        // before RegisterToQK.
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int BrushCardInfoToQK(ref QkrnCardRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int NonlicetUserInfoToQK(ref QkrnNonlicetUserRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SMControl(ref QkrnControlRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int AddMember(ref QkrnAddMemberRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ActivationCard(ref QkrnCardRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetOnline(ref QkrnOnlineRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetSomeThing(ref QkrnSomeThingRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int BrushSecond(ref QkrnBrushSecondRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int qkhcbAddCharge(ref QkrnChargeRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int AppUpMachine(ref QkrnAppUpRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int AppDownMachine(ref QkrnCardRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SetScanServerIP(ref QkrnScanServerRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int AIOBrushCard(ref QkrnCardRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int AIOBrushSecond(ref QkrnAioSecondRecord record);
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int SetPoliceCenterInfo(ref QkrnPoliceCenterRecord record);

        // ---- Queries with replies
        // The library puts its reply token into the record it sends, and
        // afterwards rewrites the caller's record from the host's reply.

        /// <summary>The helper's answer word; the record is filled from the reply.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetActivation(ref QkrnActivationRecord record);
        /// <summary>The reply's length when it was copied into the answer area (at
        /// most 259 bytes, NUL after them), else 0.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int qkhcbGetSomeStr(ref QkrnTextQueryBuffer buffer);
        /// <summary>The reply's length when the slots were filled from it, else 0.
        /// Every slot's first byte is NUL on return unless an item was put there.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetDATAttr(ref QkrnAttrBuffer buffer);

        // ---- Member list
        /// <summary>Asks the host for its member list and copies the text into
        /// buffer (capacity bytes; no NUL is added after the text). length
        /// receives the text's size in bytes on QKRN_MEMBER_COPIED and
        /// QKRN_MEMBER_TOO_SMALL only. Any other result is the helper window's
        /// own answer, passed on. A null buffer counts as one of no bytes: when
        /// there is a list, the call gives QKRN_MEMBER_TOO_SMALL with length set
        /// (a way to ask for the size). capacity must not exceed buffer.Length:
        /// the library writes up to capacity bytes.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetMember([Out] byte[] buffer, int capacity, ref int length);
        /// <summary>The same with raw addresses: a null length gives
        /// QKRN_MEMBER_NONE without asking the host.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetMember(IntPtr buffer, int capacity, IntPtr length);

        // ---- Call status
        /// <summary>Fills status with what the calling thread's last call of one
        /// of the twenty exports above came to and returns 0; 1 when this thread
        /// has made no such call (the fields after size zero); -1 when
        /// status.size is not QKRN_CALL_STATUS_SIZE (nothing written).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int GetLastCallStatus(ref QkrnCallStatus status);
    }

    // ---- Registration

    /// <summary>RegisterToQK: its layout is agreed between the caller and the host.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnRegisterRecord
    {
        public fixed byte bytes[Qkrn.QKRN_REGISTER_SIZE];
    }

    // ---- One-way forwarding exports. Text fields need no NUL when full.

    /// <summary>Records that begin with a card number: BrushCardInfoToQK,
    /// ActivationCard, AppDownMachine, AIOBrushCard (167 bytes). The rest is
    /// the host's and is passed through.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnCardRecord
    {
        public fixed byte scard[Qkrn.QKRN_CARD_NUMBER_SIZE];
        public fixed byte rest[Qkrn.QKRN_CARD_SIZE - Qkrn.QKRN_CARD_NUMBER_SIZE];
    }

    /// <summary>AppUpMachine (214 bytes).</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnAppUpRecord
    {
        public fixed byte scard[Qkrn.QKRN_CARD_NUMBER_SIZE];
        public fixed byte rest[Qkrn.QKRN_APPUP_SIZE - Qkrn.QKRN_CARD_NUMBER_SIZE];
    }

    /// <summary>AIOBrushSecond (751 bytes).</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnAioSecondRecord
    {
        public fixed byte scard[Qkrn.QKRN_CARD_NUMBER_SIZE];
        public fixed byte rest[Qkrn.QKRN_AIO_SECOND_SIZE - Qkrn.QKRN_CARD_NUMBER_SIZE];
    }

    /// <summary>SetScanServerIP. IsOpen: 0 off, anything else on.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnScanServerRecord
    {
        public fixed byte ServerIP[Qkrn.QKRN_SCAN_SERVER_IP_SIZE];
        public byte IsOpen;
    }

    /// <summary>SetPoliceCenterInfo: three texts, each NUL-terminated within its
    /// field.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnPoliceCenterRecord
    {
        public fixed byte IP[Qkrn.QKRN_POLICE_IP_SIZE];
        public fixed byte Port[Qkrn.QKRN_POLICE_PORT_SIZE];
        public fixed byte AreaCode[Qkrn.QKRN_POLICE_AREA_CODE_SIZE];
        public byte IsOpen;
    }

    // Records passed through whole; their layout is the host's.

    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnNonlicetUserRecord { public fixed byte bytes[Qkrn.QKRN_NONLICET_USER_SIZE]; }
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnControlRecord { public fixed byte bytes[Qkrn.QKRN_CONTROL_SIZE]; }
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnAddMemberRecord { public fixed byte bytes[Qkrn.QKRN_ADD_MEMBER_SIZE]; }
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnOnlineRecord { public fixed byte bytes[Qkrn.QKRN_ONLINE_SIZE]; }
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnSomeThingRecord { public fixed byte bytes[Qkrn.QKRN_SOME_THING_SIZE]; }
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnBrushSecondRecord { public fixed byte bytes[Qkrn.QKRN_BRUSH_SECOND_SIZE]; }
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnChargeRecord { public fixed byte bytes[Qkrn.QKRN_CHARGE_SIZE]; }

    // ---- Queries with replies. Texts need no NUL when they fill their field.

    /// <summary>GetActivation. On return (once registered) the record holds
    /// cbIDCard and the reply's items: item n fills the field named itemN
    /// (item 1 sCardID, item 6 sIDCard, items 16 to 25 the ten slots);
    /// everything else is zero. The numbers lie at the offsets given, aligned
    /// or not. slots holds the ten slots of QKRN_ACTIVATION_SLOT_SIZE bytes one
    /// after the other: slot i at slots + i * QKRN_ACTIVATION_SLOT_SIZE.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnActivationRecord
    {
        public fixed byte cbIDCard[Qkrn.QKRN_ACTIVATION_CBIDCARD_SIZE]; //    0
        public fixed byte sCardID[Qkrn.QKRN_ACTIVATION_SCARDID_SIZE];   //   31: sent as the reply token
        public fixed byte item2[Qkrn.QKRN_ACTIVATION_ITEM2_SIZE];       //   62
        public fixed byte item3[Qkrn.QKRN_ACTIVATION_ITEM3_SIZE];       //   81
        public int item4;                                               //  132
        public int item5;                                               //  136
        public fixed byte sIDCard[Qkrn.QKRN_ACTIVATION_SIDCARD_SIZE];   //  140: item 6
        public int item7;                                               //  171
        public fixed byte item8[Qkrn.QKRN_ACTIVATION_ITEM8_SIZE];       //  175
        public fixed byte item9[Qkrn.QKRN_ACTIVATION_ITEM9_SIZE];       //  186
        public fixed byte item10[Qkrn.QKRN_ACTIVATION_ITEM10_SIZE];     //  442
        public fixed byte item11[Qkrn.QKRN_ACTIVATION_ITEM11_SIZE];     //  493
        public fixed byte item12[Qkrn.QKRN_ACTIVATION_ITEM12_SIZE];     //  515
        public int item13;                                              //  771
        public fixed byte item14[Qkrn.QKRN_ACTIVATION_ITEM14_SIZE];     //  775
        public fixed byte slots[Qkrn.QKRN_ACTIVATION_SLOTS * Qkrn.QKRN_ACTIVATION_SLOT_SIZE]; // 786: items 16..25
        public fixed byte reserved[4];                                  // 1796: zero on return
        public int item15;                                              // 1800
    }

    /// <summary>qkhcbGetSomeStr: the request as the caller wrote it, and the
    /// answer area (the reply token going out; the reply text and a NUL coming
    /// back).</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnTextQueryBuffer
    {
        public fixed byte request[Qkrn.QKRN_TEXT_QUERY_REQUEST_SIZE]; //   0
        public fixed byte answer[Qkrn.QKRN_TEXT_QUERY_ANSWER_SIZE];   // 512
    }

    /// <summary>GetDATAttr: ten attribute texts of up to 100 characters and a
    /// NUL, slot i at slots + i * QKRN_ATTR_SLOT_SIZE.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnAttrBuffer
    {
        public fixed byte slots[Qkrn.QKRN_ATTR_SLOTS * Qkrn.QKRN_ATTR_SLOT_SIZE]; //    0
        public fixed byte reserved[4];                                          // 1010: untouched
    }

    // ---- Call status

    /// <summary>GetLastCallStatus: size goes in (QKRN_CALL_STATUS_SIZE), the
    /// rest comes back. helperCode is the code sent (2552 for GetMember), 0
    /// when nothing was sent; window the handle it went to, 0 when none;
    /// sendError a failed send's last error (0 when it got through);
    /// exportName the export's name and a
    /// NUL.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public unsafe struct QkrnCallStatus
    {
        public uint size;                   //  0
        public int outcome;                 //  4: QKRN_STATUS_...
        public int result;                  //  8
        public int helperCode;              // 12
        public uint window;                 // 16
        public uint sendError;              // 20
        public uint elapsedMs;              // 24
        public fixed byte exportName[Qkrn.QKRN_STATUS_EXPORT_NAME_SIZE]; // 28
    }

    /// <summary>GBK texts in the records' text fields. field is the field's
    /// first byte (a fixed buffer of a record), fieldSize its size in bytes:
    /// <code>QkrnText.PutText(card.scard, Qkrn.QKRN_CARD_NUMBER_SIZE, "8001234");
    /// string name = QkrnText.GetText(act.item2, 19);
    /// string slot3 = QkrnText.GetText(act.slots + 3 * Qkrn.QKRN_ACTIVATION_SLOT_SIZE,
    ///                                 Qkrn.QKRN_ACTIVATION_SLOT_SIZE);</code>
    /// A text that fills its field has no NUL; pass nulNeeded where the field
    /// must end with one (SetPoliceCenterInfo's texts). Nothing is read or
    /// written outside the field. The methods that take an Encoding use it in
    /// place of code page 936 (null: code page 936).</summary>
    public static unsafe class QkrnText
    {
        public const int CodePage = 936;

        static readonly object gbkLock = new object();
        static Encoding gbk;

        /// <summary>Code page 936. NotSupportedException when the runtime has no
        /// such code page.</summary>
        public static Encoding Gbk
        {
            get
            {
                lock (gbkLock)
                {
                    if (gbk == null)
                    {
                        try
                        {
#if NETCOREAPP
                            Encoding.RegisterProvider(CodePagesEncodingProvider.Instance);
#endif
                            gbk = Encoding.GetEncoding(CodePage);
                        }
                        catch (Exception e)
                        {
                            if (!(e is ArgumentException || e is NotSupportedException)) throw;
                            throw new NotSupportedException(
                                "code page 936 (GBK) is not available in this runtime " +
                                "(Mono: the I18N.CJK assembly; .NET Core: System.Text.Encoding.CodePages)", e);
                        }
                    }
                    return gbk;
                }
            }
        }

        /// <summary>The text as GBK bytes. ArgumentException when it holds a
        /// character that GBK lacks (no question mark is put in its place).</summary>
        public static byte[] ToGbk(string text, Encoding encoding = null)
        {
            if (text == null) throw new ArgumentNullException("text");
            Encoding e = encoding ?? Gbk;
            byte[] bytes = e.GetBytes(text);
            if (e.GetString(bytes) != text)
                throw new ArgumentException("the text holds a character that GBK lacks", "text");
            return bytes;
        }

        /// <summary>GBK bytes as a string.</summary>
        public static string FromGbk(byte[] bytes, Encoding encoding = null)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            return (encoding ?? Gbk).GetString(bytes);
        }

        /// <summary>Puts bytes into the field, then zeros to its end.
        /// ArgumentException, and the field as it was, when they do not fit (in
        /// fieldSize - 1 bytes when nulNeeded).</summary>
        public static void PutBytes(byte* field, int fieldSize, byte[] bytes, bool nulNeeded = false)
        {
            if (field == null) throw new ArgumentNullException("field");
            if (bytes == null) throw new ArgumentNullException("bytes");
            if (fieldSize <= 0) throw new ArgumentOutOfRangeException("fieldSize");
            int room = nulNeeded ? fieldSize - 1 : fieldSize;
            if (bytes.Length > room)
                throw new ArgumentException(
                    "the text takes " + bytes.Length + " bytes, the field holds " + room, "bytes");
            for (int i = 0; i < fieldSize; ++i) field[i] = i < bytes.Length ? bytes[i] : (byte)0;
        }

        /// <summary>The field's bytes up to its first NUL or its end.</summary>
        public static byte[] GetBytes(byte* field, int fieldSize)
        {
            if (field == null) throw new ArgumentNullException("field");
            int n = 0;
            while (n < fieldSize && field[n] != 0) ++n;
            byte[] bytes = new byte[n];
            Marshal.Copy((IntPtr)field, bytes, 0, n);
            return bytes;
        }

        /// <summary>Puts the text into the field as GBK: its bytes, then zeros to
        /// the field's end. ArgumentException, and the field as it was, when it
        /// does not fit or holds a character that GBK lacks.</summary>
        public static void PutText(byte* field, int fieldSize, string text, bool nulNeeded = false,
                                   Encoding encoding = null)
        {
            PutBytes(field, fieldSize, ToGbk(text, encoding), nulNeeded);
        }

        /// <summary>The field's text: its bytes up to the first NUL or the field's
        /// end, as GBK.</summary>
        public static string GetText(byte* field, int fieldSize, Encoding encoding = null)
        {
            return FromGbk(GetBytes(field, fieldSize), encoding);
        }
    }
}
