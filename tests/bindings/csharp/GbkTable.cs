// GBK as the system's iconv has it, as an Encoding, for the C# tests: Mono
// here may lack code page 936 (its I18N.CJK assembly), so the bindings' text
// helpers and the string layer run with this table passed as their encoding.
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Text;

// GBK as the system's iconv has it: every two-byte code that decodes to
// one character, and ASCII.
internal sealed class GbkTable : Encoding
{
    static GbkTable shared;
    // One table for the whole run (iconv is asked once).
    internal static GbkTable Shared { get { return shared ?? (shared = new GbkTable()); } }

    public readonly Dictionary<char, byte[]> ToBytes = new Dictionary<char, byte[]>();
    public readonly Dictionary<int, char> ToChar = new Dictionary<int, char>();
    public readonly List<KeyValuePair<byte[], char>> Codes = new List<KeyValuePair<byte[], char>>();

    public GbkTable()
    {
        for (int c = 0; c < 0x80; ++c)
        {
            ToBytes[(char)c] = new[] { (byte)c };
            ToChar[c] = (char)c;
        }
        var input = new MemoryStream();
        var pairs = new List<byte[]>();
        for (int lead = 0x81; lead <= 0xfe; ++lead)
            for (int trail = 0x40; trail <= 0xfe; ++trail)
            {
                if (trail == 0x7f) continue;
                pairs.Add(new[] { (byte)lead, (byte)trail });
                input.WriteByte((byte)lead);
                input.WriteByte((byte)trail);
                input.WriteByte((byte)'\n');
            }
        string[] lines = Iconv(input.ToArray()).Split('\n');
        for (int i = 0; i < pairs.Count && i < lines.Length; ++i)
        {
            string s = lines[i];
            // Kept: codes that decode to one character past ASCII (iconv -c
            // drops what it cannot decode, which can leave a stray byte).
            if (s.Length != 1 || s[0] < 0x80) continue;
            int key = pairs[i][0] << 8 | pairs[i][1];
            ToChar[key] = s[0];
            if (!ToBytes.ContainsKey(s[0])) ToBytes[s[0]] = pairs[i];
            Codes.Add(new KeyValuePair<byte[], char>(pairs[i], s[0]));
        }
    }

    static string Iconv(byte[] input)
    {
        var start = new ProcessStartInfo("iconv", "-c -f GBK -t UTF-8")
        {
            UseShellExecute = false,
            RedirectStandardInput = true,
            RedirectStandardOutput = true,
        };
        using (Process p = Process.Start(start))
        {
            var output = new MemoryStream();
            var reader = p.StandardOutput.BaseStream.CopyToAsync(output);
            p.StandardInput.BaseStream.Write(input, 0, input.Length);
            p.StandardInput.Close();
            reader.Wait();
            p.WaitForExit();
            return new UTF8Encoding(false).GetString(output.ToArray());
        }
    }

    public override int GetByteCount(char[] chars, int index, int count)
    {
        int n = 0;
        for (int i = index; i < index + count; ++i) n += ToBytes.ContainsKey(chars[i]) ? ToBytes[chars[i]].Length : 1;
        return n;
    }
    public override int GetBytes(char[] chars, int charIndex, int charCount, byte[] bytes, int byteIndex)
    {
        int at = byteIndex;
        for (int i = charIndex; i < charIndex + charCount; ++i)
        {
            byte[] b;
            if (!ToBytes.TryGetValue(chars[i], out b)) b = new[] { (byte)'?' };
            foreach (byte x in b) bytes[at++] = x;
        }
        return at - byteIndex;
    }
    public override int GetCharCount(byte[] bytes, int index, int count)
    {
        return GetChars(bytes, index, count, new char[count], 0);
    }
    public override int GetChars(byte[] bytes, int byteIndex, int byteCount, char[] chars, int charIndex)
    {
        int at = charIndex, i = byteIndex, end = byteIndex + byteCount;
        while (i < end)
        {
            char c;
            if (bytes[i] < 0x80) { c = (char)bytes[i]; i += 1; }
            else if (i + 1 < end && ToChar.TryGetValue(bytes[i] << 8 | bytes[i + 1], out c)) i += 2;
            else { c = '\uFFFD'; i += 1; }
            chars[at++] = c;
        }
        return at - charIndex;
    }
    public override int GetMaxByteCount(int charCount) { return 2 * charCount; }
    public override int GetMaxCharCount(int byteCount) { return byteCount; }
}
