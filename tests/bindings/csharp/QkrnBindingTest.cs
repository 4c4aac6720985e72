// Checks bindings/csharp/Qkrn.cs against qkrn.h, with Mono:
//  - every struct: Marshal.SizeOf, and every field: Marshal.OffsetOf and its
//    width, equal to the table that header_layout.exe (the header compiled
//    for i686 Windows) prints; the same structs, fields and constants on
//    both sides, and every struct and size constant of the header in the
//    table;
//  - the twenty-one exports: stdcall, exact names, the header's parameters;
//  - the text helpers: every GBK character through a field and back, known
//    texts to their GBK bytes, and the edges (full fields, too long, a
//    character GBK lacks, poison bytes past each field).
// Mono here may lack code page 936 (its I18N.CJK assembly); the helpers then
// run with a GBK table made from the system's iconv, passed as their
// Encoding; where the runtime has code page 936 it is compared with that
// table too.
// Built a second time with NETCOREAPP defined, the binding takes its .NET
// Core branch: Mono has no CodePagesEncodingProvider, so a stand-in below
// serves iconv's table as code page 936, and the test checks that the
// binding registered it and gets code page 936 through it.
//   mono QkrnBindingTest.exe TABLE HEADER
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using QkRN;

static class QkrnBindingTest
{
    static int failures;
    static int checks;

    static void Check(bool ok, string what)
    {
        ++checks;
        if (!ok)
        {
            ++failures;
            Console.WriteLine("FAIL " + what);
        }
    }

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: QkrnBindingTest TABLE HEADER");
            return 2;
        }
        Layouts(File.ReadAllLines(args[0]), File.ReadAllText(args[1]));
        Exports(File.ReadAllText(args[1]));
        Texts();
        Console.WriteLine(failures == 0 ? "all " + checks + " checks passed"
                                        : failures + " of " + checks + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    // ---- layouts

    static IEnumerable<Type> BindingStructs()
    {
        return typeof(Qkrn).Assembly.GetTypes()
            .Where(t => t.IsValueType && !t.IsEnum && t.Namespace == "QkRN" && t.IsPublic && !t.IsNested)
            .OrderBy(t => t.Name);
    }

    static int FieldWidth(FieldInfo f)
    {
        var fixedBuffer = (FixedBufferAttribute)Attribute.GetCustomAttribute(f, typeof(FixedBufferAttribute));
        if (fixedBuffer != null) return fixedBuffer.Length * Marshal.SizeOf(fixedBuffer.ElementType);
        return Marshal.SizeOf(f.FieldType);
    }

    static void Layouts(string[] table, string header)
    {
        var structs = new Dictionary<string, int>();
        var fields = new Dictionary<string, List<string[]>>();  // struct -> [name, offset, width]
        var consts = new Dictionary<string, long>();
        foreach (string line in table)
        {
            string[] w = line.Trim().Split(' ');
            if (w[0] == "struct") { structs[w[1]] = int.Parse(w[2]); fields[w[1]] = new List<string[]>(); }
            else if (w[0] == "field")
            {
                string[] sf = w[1].Split('.');
                fields[sf[0]].Add(new[] { sf[1], w[2], w[3] });
            }
            else if (w[0] == "const") consts[w[1]] = long.Parse(w[2]);
        }
        Check(structs.Count > 0, "the table lists structs");

        // The table covers the header: every struct and every number constant
        // (but the library's version numbers, which the build fills in).
        var headerStructs = Regex.Matches(header, @"typedef struct (\w+)").Cast<Match>()
            .Select(m => m.Groups[1].Value).OrderBy(s => s).ToList();
        var headerConsts = Regex.Matches(header, @"#define (QKRN_\w+) (-?\d+)").Cast<Match>()
            .Select(m => m.Groups[1].Value).Where(s => !s.StartsWith("QKRN_VERSION"))
            .OrderBy(s => s).ToList();
        Check(headerStructs.SequenceEqual(structs.Keys.OrderBy(s => s)),
              "the table's structs are the header's: " + string.Join(" ", headerStructs));
        Check(headerConsts.SequenceEqual(consts.Keys.OrderBy(s => s)),
              "the table's constants are the header's: " + string.Join(" ", headerConsts));

        // The same structs on both sides, each of the same size and fields.
        var mine = BindingStructs().ToList();
        Check(mine.Select(t => t.Name).SequenceEqual(structs.Keys.OrderBy(s => s)),
              "the binding's structs are the header's: " + string.Join(" ", mine.Select(t => t.Name)));
        foreach (Type t in mine)
        {
            if (!structs.ContainsKey(t.Name)) continue;
            var layout = t.StructLayoutAttribute;
            Check(layout.Value == LayoutKind.Sequential && layout.Pack == 1, t.Name + ": Sequential, Pack = 1");
            int size = Marshal.SizeOf(t);
            Check(size == structs[t.Name], t.Name + ": Marshal.SizeOf " + size + ", header " + structs[t.Name]);
            FieldInfo[] fs = t.GetFields(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance)
                .OrderBy(f => Marshal.OffsetOf(t, f.Name).ToInt64()).ToArray();
            List<string[]> want = fields[t.Name];
            Check(fs.Select(f => f.Name).SequenceEqual(want.Select(f => f[0])),
                  t.Name + ": fields " + string.Join(",", fs.Select(f => f.Name)) +
                  ", header " + string.Join(",", want.Select(f => f[0])));
            foreach (FieldInfo f in fs)
            {
                string[] w = want.FirstOrDefault(x => x[0] == f.Name);
                if (w == null) continue;
                long offset = Marshal.OffsetOf(t, f.Name).ToInt64();
                int width = FieldWidth(f);
                Check(offset == long.Parse(w[1]) && width == int.Parse(w[2]),
                      t.Name + "." + f.Name + ": Marshal.OffsetOf " + offset + " width " + width +
                      ", header " + w[1] + " width " + w[2]);
            }
        }

        // The constants: the same names and values.
        var myConsts = typeof(Qkrn).GetFields(BindingFlags.Public | BindingFlags.Static)
            .Where(f => f.IsLiteral && f.Name.StartsWith("QKRN_"))
            .ToDictionary(f => f.Name, f => Convert.ToInt64(f.GetRawConstantValue()));
        Check(myConsts.Keys.OrderBy(s => s).SequenceEqual(consts.Keys.OrderBy(s => s)),
              "the binding's constants are the header's: " + string.Join(" ", myConsts.Keys.OrderBy(s => s)));
        foreach (var c in consts)
            if (myConsts.ContainsKey(c.Key))
                Check(myConsts[c.Key] == c.Value, c.Key + ": " + myConsts[c.Key] + ", header " + c.Value);
    }

    // ---- exports

    // A header parameter and the C# parameter types that pass it.
    static bool Passes(string cParam, Type p)
    {
        cParam = Regex.Replace(cParam.Trim(), @"\s*\b\w+$", "");   // drop the name
        cParam = Regex.Replace(cParam, @"^const\s+", "").Replace(" ", "");
        if (cParam == "int32_t") return p == typeof(int);
        if (cParam == "int32_t*") return p == typeof(int).MakeByRefType() || p == typeof(IntPtr);
        if (cParam == "void*")
            return p == typeof(IntPtr) || p == typeof(byte[]) || (p.IsByRef && p.GetElementType().IsValueType);
        if (cParam.EndsWith("*"))
            return p.IsByRef && p.GetElementType().Name == cParam.TrimEnd('*');
        return false;
    }

    static void Exports(string header)
    {
        var protos = Regex.Matches(header, @"int32_t QKRN_CALL (\w+)\(([^)]*)\);").Cast<Match>()
            .ToDictionary(m => m.Groups[1].Value, m => m.Groups[2].Value.Split(','));
        Check(protos.Count == 21, "the header declares twenty-one exports, found " + protos.Count);
        var externs = typeof(Qkrn).GetMethods(BindingFlags.Public | BindingFlags.Static)
            .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0).ToList();
        foreach (string name in protos.Keys)
            Check(externs.Any(m => m.Name == name), name + ": declared");
        foreach (MethodInfo m in externs)
        {
            var import = (DllImportAttribute)Attribute.GetCustomAttribute(m, typeof(DllImportAttribute));
            Check(import != null && import.Value == "qkRN.dll" &&
                  import.CallingConvention == CallingConvention.StdCall && import.ExactSpelling &&
                  (import.EntryPoint ?? m.Name) == m.Name,
                  m.Name + ": DllImport(\"qkRN.dll\", StdCall, ExactSpelling)");
            string[] cParams;
            if (!protos.TryGetValue(m.Name, out cParams))
            {
                Check(false, m.Name + ": not an export of the header");
                continue;
            }
            ParameterInfo[] ps = m.GetParameters();
            Check(m.ReturnType == typeof(int), m.Name + ": returns int");
            Check(ps.Length == cParams.Length &&
                  ps.Select((p, i) => Passes(cParams[i], p.ParameterType)).All(ok => ok),
                  m.Name + "(" + string.Join(", ", ps.Select(p => p.ParameterType.Name)) +
                  "): the header has (" + string.Join(",", cParams) + ")");
        }
    }

    // ---- GBK texts

    static string Hex(byte[] b) { return BitConverter.ToString(b).Replace("-", ""); }

    const byte Poison = 0xbd;

    // A field of `size` bytes at the start of a buffer with 4 poison bytes
    // past it; run(field) and return the whole buffer.
    unsafe delegate void FieldAction(byte* field);
    static unsafe byte[] WithField(int size, FieldAction run, byte fill = Poison)
    {
        var buffer = new byte[size + 4];
        for (int i = 0; i < buffer.Length; ++i) buffer[i] = fill;
        fixed (byte* p = buffer) run(p);
        return buffer;
    }

    static bool PoisonFrom(byte[] b, int from)
    {
        for (int i = from; i < b.Length; ++i) if (b[i] != Poison) return false;
        return true;
    }

    static bool Throws<T>(Action a) where T : Exception
    {
        try { a(); } catch (T) { return true; }
        return false;
    }

    static unsafe void Texts()
    {
        var gbk = GbkTable.Shared;
        Check(gbk.Codes.Count > 21000, "iconv's GBK gives " + gbk.Codes.Count + " two-byte codes");

        // Every GBK character through a two-byte field and back; codes that
        // share a character with an earlier code come back as that one.
        int bad = 0;
        string firstBad = null;
        foreach (var code in gbk.Codes)
        {
            string text = code.Value.ToString();
            byte[] canonical = gbk.ToBytes[code.Value];
            string back = null;
            byte[] put = WithField(2, f =>
            {
                QkrnText.PutText(f, 2, text, false, gbk);
                back = QkrnText.GetText(f, 2, gbk);
            });
            byte[] fromCode = WithField(2, f =>
            {
                QkrnText.PutBytes(f, 2, code.Key);
                if (QkrnText.GetText(f, 2, gbk) != text) back = null;
            });
            if (put[0] != canonical[0] || put[1] != canonical[1] || !PoisonFrom(put, 2) || back != text ||
                !PoisonFrom(fromCode, 2))
            {
                ++bad;
                if (firstBad == null) firstBad = Hex(code.Key);
            }
        }
        Check(bad == 0, "GBK round trip: " + bad + " codes differ, the first " + firstBad);

        // Known texts to their bytes, as iconv and Windows give them.
        var known = new[]
        {
            new[] { "张三", "D5C5C8FD" }, new[] { "卡A", "BFA841" }, new[] { "欢迎光临\"本店\"", "BBB6D3ADB9E2C1D922B1BEB5EA22" },
            new[] { "金卡", "BDF0BFA8" }, new[] { "余额 25", "D3E0B6EE203235" }, new[] { "8001234", "38303031323334" },
        };
        foreach (string[] k in known)
        {
            string hex = Hex(QkrnText.ToGbk(k[0], gbk));
            Check(hex == k[1], "\"" + k[0] + "\" as GBK: " + hex + ", want " + k[1]);
            byte[] got = null;
            string text = null;
            byte[] b = WithField(31, f =>
            {
                QkrnText.PutText(f, 31, k[0], false, gbk);
                got = QkrnText.GetBytes(f, 31);
                text = QkrnText.GetText(f, 31, gbk);
            });
            int n = k[1].Length / 2;
            Check(Hex(got) == k[1] && text == k[0] && b.Skip(n).Take(31 - n).All(x => x == 0) && PoisonFrom(b, 31),
                  "\"" + k[0] + "\" in a field of 31: " + Hex(b));
        }

        // A full field takes no NUL; reading stops at its end.
        string full = new string('9', 31);
        string fullBack = null;
        byte[] fb = WithField(31, f => { QkrnText.PutText(f, 31, full, false, gbk); fullBack = QkrnText.GetText(f, 31, gbk); });
        Check(fullBack == full && fb.Take(31).All(x => x == (byte)'9') && PoisonFrom(fb, 31), "a full field: " + Hex(fb));

        // Too long, or no room for the NUL, or a two-byte character cut: an
        // exception, and the field as it was.
        foreach (var tooLong in new[]
                 {
                     new { Text = new string('1', 32), Size = 31, Nul = false },
                     new { Text = new string('1', 31), Size = 31, Nul = true },
                     new { Text = "a张", Size = 2, Nul = false },
                     new { Text = "张", Size = 2, Nul = true },
                 })
        {
            bool threw = false;
            byte[] b = WithField(tooLong.Size, f =>
                threw = Throws<ArgumentException>(() => QkrnText.PutText(f, tooLong.Size, tooLong.Text, tooLong.Nul, gbk)));
            Check(threw && PoisonFrom(b, 0), "\"" + tooLong.Text + "\" in " + tooLong.Size + (tooLong.Nul ? " with NUL" : "") +
                  ": refused, the field untouched: " + Hex(b));
        }
        byte[] withNul = WithField(31, f => QkrnText.PutText(f, 31, new string('1', 30), true, gbk));
        Check(withNul[30] == 0 && PoisonFrom(withNul, 31), "30 bytes and a NUL in 31: " + Hex(withNul));

        // A character GBK lacks is refused, not turned into '?'.
        foreach (string lacks in new[] { "a\U0001F600", "x\u0E01" })
        {
            bool threw = false;
            byte[] b = WithField(31, f => threw = Throws<ArgumentException>(() => QkrnText.PutText(f, 31, lacks, false, gbk)));
            Check(threw && PoisonFrom(b, 0), "a character GBK lacks: refused, the field untouched");
        }

        // An empty text clears the field; bad arguments are refused.
        byte[] empty = WithField(31, f => QkrnText.PutText(f, 31, "", false, gbk));
        Check(empty.Take(31).All(x => x == 0) && PoisonFrom(empty, 31), "an empty text: " + Hex(empty));
        WithField(8, f =>
        {
            Check(Throws<ArgumentNullException>(() => QkrnText.PutText(f, 8, null, false, gbk)), "a null text");
            Check(Throws<ArgumentNullException>(() => QkrnText.PutText(null, 8, "x", false, gbk)), "a null field");
            Check(Throws<ArgumentOutOfRangeException>(() => QkrnText.PutBytes(f, 0, new byte[0])), "a field of 0 bytes");
            Check(QkrnText.GetBytes(f, 0).Length == 0, "reading a field of 0 bytes");
        });

        // Fields of the records themselves: the slot helpers' arithmetic.
        var act = new QkrnActivationRecord();
        QkrnText.PutText(act.slots + 3 * Qkrn.QKRN_ACTIVATION_SLOT_SIZE, Qkrn.QKRN_ACTIVATION_SLOT_SIZE, "卡A", true, gbk);
        QkrnText.PutText(act.item2, 19, "张三", false, gbk);
        byte* raw = (byte*)&act;
        Check(raw[786 + 303] == 0xbf && raw[786 + 304] == 0xa8 && raw[786 + 305] == 0x41 && raw[62] == 0xd5 &&
              QkrnText.GetText(act.slots + 303, 101, gbk) == "卡A",
              "slot 3 at 786 + 3 * 101, item2 at 62");

        // The runtime's own code page 936, where it has one.
        Encoding own = null;
        try { own = QkrnText.Gbk; }
        catch (NotSupportedException e)
        {
            Check(e.Message.Contains("code page 936"), "no code page 936: " + e.Message);
        }
#if NETCOREAPP
        Check(own == GbkTable.Shared && CodePagesEncodingProvider.Instance.Asked > 0,
              "the .NET Core branch: code page 936 through CodePagesEncodingProvider");
#endif
        if (own == null)
        {
            Console.WriteLine("code page 936: not in this runtime; the helpers ran with iconv's GBK table");
        }
        else
        {
            foreach (string[] k in known)
                Check(Hex(QkrnText.ToGbk(k[0])) == k[1], "\"" + k[0] + "\" through code page 936");
            Console.WriteLine("code page 936: in this runtime, and equal to iconv's GBK on the known texts");
        }
    }
}

#if NETCOREAPP
namespace System.Text
{
    // Stand-in for .NET Core's provider of the Windows code pages: code page
    // 936 as iconv's GBK table.
    public sealed class CodePagesEncodingProvider : EncodingProvider
    {
        public static readonly CodePagesEncodingProvider Instance = new CodePagesEncodingProvider();
        public int Asked;
        public override Encoding GetEncoding(int codepage)
        {
            if (codepage != 936) return null;
            ++Asked;
            return GbkTable.Shared;
        }
        public override Encoding GetEncoding(string name) { return null; }
    }
}
#endif
