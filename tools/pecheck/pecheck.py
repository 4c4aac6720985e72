#!/usr/bin/env python3
"""The release's Windows images read as security and compatibility
reviewers read them: import tables, PE header, sections.

  pecheck.py table INCLUDE_DIR [-o FILE]
      The minimum Windows version of every function that mingw-w64's headers
      declare, from their _WIN32_WINNT / WINVER / NTDDI_VERSION guards: one
      line "NAME VERSION" per function (VERSION as the corrections file
      writes it).

  pecheck.py check --table FILE --corrections FILE --profile PROFILE IMAGE...
      Checks each image against the rules of its profile and prints one
      line per image ("ok" or "FAIL") and one per broken rule; exit status 1
      when a rule is broken, 2 for wrong usage or an unreadable image.
      --table may be replaced by --headers INCLUDE_DIR (the table is then
      made on the fly).

Profiles:
  library  the library (bin/qkRN.dll): Windows XP SP3, no debug sections
  logger   the stand-in logging library: Windows XP SP3
  tool     the devkit programs: Windows 7 SP1

Rules (the name is printed with each failure):
  import-version    every imported function exists on the profile's Windows
  import-unknown    every imported function has a known minimum version
  runtime-dll       no toolchain runtime DLL is imported (libgcc_s*,
                    libstdc++*, libwinpthread*)
  subsystem-version the PE subsystem version is at most the profile's Windows
  implicit-tls      no code of a DLL reads the implicit TLS index (on XP a
                    DLL loaded by LoadLibrary gets no implicit TLS)
  dynamic-base      DYNAMIC_BASE is set
  relocations       base relocations are there for DYNAMIC_BASE to use
  nx                NX_COMPAT is set
  no-seh            NO_SEH is set
  wx-section        no section is both writable and executable
  debug-sections    no debug sections and no symbol table (library only)

The minimum version of a function is Microsoft's documented one. The
headers' guards are the first answer; the corrections file overrides them
for names they get wrong and lists the C runtime (msvcrt.dll) functions,
which the headers do not date. A function found in neither is an
import-unknown failure: a new import needs a line in the corrections file.
"""

import argparse
import os
import re
import struct
import sys

# ---- Windows versions: (major, minor, service pack)

_NAMED = {
    "base": (4, 0, 0),  # no guard in the headers
    "nt4": (4, 0, 0),
    "2000": (5, 0, 0),
    "xp": (5, 1, 0),
    "xp-sp1": (5, 1, 1),
    "xp-sp2": (5, 1, 2),
    "xp-sp3": (5, 1, 3),
    "2003": (5, 2, 0),
    "vista": (6, 0, 0),
    "vista-sp1": (6, 0, 1),
    "7": (6, 1, 0),
    "7-sp1": (6, 1, 1),
    "8": (6, 2, 0),
    "8.1": (6, 3, 0),
    "10": (10, 0, 0),
}
_DISPLAY = {
    (4, 0): "Windows NT 4.0",
    (5, 0): "Windows 2000",
    (5, 1): "Windows XP",
    (5, 2): "Windows Server 2003",
    (6, 0): "Windows Vista",
    (6, 1): "Windows 7",
    (6, 2): "Windows 8",
    (6, 3): "Windows 8.1",
    (10, 0): "Windows 10",
}
BASELINE = (4, 0, 0)


def parse_version(text):
    """'xp-sp3', 'vista', '7-sp1' or '6.1.1' -> (6, 1, 1)."""
    t = text.strip().lower()
    if t in _NAMED:
        return _NAMED[t]
    m = re.fullmatch(r"(\d+)\.(\d+)(?:\.(\d+))?", t)
    if m:
        return (int(m.group(1)), int(m.group(2)), int(m.group(3) or 0))
    raise ValueError("not a Windows version: %r" % text)


def version_name(v):
    for name, value in _NAMED.items():
        if value == v:
            return name
    return "%d.%d.%d" % v


def display(v):
    base = _DISPLAY.get(v[:2], "Windows %d.%d" % v[:2])
    return base + (" SP%d" % v[2] if v[2] else "")


def from_winnt(value):
    """A _WIN32_WINNT / WINVER number (0x0601) or NTDDI number (0x06010100)."""
    if value > 0xFFFF:
        return ((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF)
    return ((value >> 8) & 0xFF, value & 0xFF, 0)


# ---- the headers' guards

_COMPARE = re.compile(r"\b(_WIN32_WINNT|WINVER|NTDDI_VERSION)\s*(>=|>|==)\s*\(?\s*(\w+)\s*\)?")
_DECL = re.compile(
    r"\b(?:WINAPI|NTAPI|APIENTRY|WINAPIV|STDAPICALLTYPE|STDAPI|STDAPI_\s*\([^)]*\))\s+(\w+)\s*\(")
_SYMBOL = re.compile(r"#\s*define\s+((?:_WIN32_WINNT|NTDDI)_\w+)\s+(\w+)")


def _number(token, symbols):
    seen = 0
    while token in symbols and seen < 8:
        token = symbols[token]
        seen += 1
    try:
        return int(token, 0)
    except ValueError:
        return None


def condition_version(condition, symbols):
    """The Windows version a preprocessor condition asks for: for each
    alternative (||) the highest version compared against, then the lowest
    alternative. BASELINE when some alternative asks for none."""
    best = None
    for alternative in condition.split("||"):
        needed = BASELINE
        for macro, op, token in _COMPARE.findall(alternative):
            n = _number(token, symbols)
            if n is None:
                continue
            v = from_winnt(n)
            if op == ">":
                v = (v[0], v[1], v[2] + 1)
            needed = max(needed, v)
        best = needed if best is None else min(best, needed)
    return best if best is not None else BASELINE


def header_symbols(include_dir):
    symbols = {}
    path = os.path.join(include_dir, "sdkddkver.h")
    if os.path.exists(path):
        with open(path, encoding="latin-1") as f:
            for name, value in _SYMBOL.findall(f.read()):
                symbols[name] = value
    return symbols


def scan_header(text, symbols, table):
    """Adds the functions a header declares, each with the version its
    enclosing guards ask for, to table (the lowest version wins)."""
    stack = []  # (version of this branch, condition of the #if)
    lines = text.replace("\\\r\n", " ").replace("\\\n", " ").splitlines()
    for line in lines:
        s = line.strip()
        m = re.match(r"#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", s)
        if m:
            word, rest = m.group(1), m.group(2).split("/*")[0].split("//")[0]
            if word == "if":
                stack.append(condition_version(rest, symbols))
            elif word in ("ifdef", "ifndef"):
                stack.append(BASELINE)
            elif word == "elif":
                if stack:
                    stack[-1] = condition_version(rest, symbols)
            elif word == "else":
                if stack:
                    stack[-1] = BASELINE
            elif word == "endif":
                if stack:
                    stack.pop()
            continue
        if s.startswith("#") or "(" not in s:
            continue
        for name in _DECL.findall(s):
            needed = max(stack) if stack else BASELINE
            if name not in table or needed < table[name]:
                table[name] = needed


def make_table(include_dir):
    symbols = header_symbols(include_dir)
    table = {}
    for entry in sorted(os.listdir(include_dir)):
        if not entry.endswith(".h"):
            continue
        path = os.path.join(include_dir, entry)
        if not os.path.isfile(path):
            continue
        with open(path, encoding="latin-1") as f:
            scan_header(f.read(), symbols, table)
    return table


def write_table(table, out):
    out.write("# Minimum Windows version per function, from the _WIN32_WINNT, WINVER and\n")
    out.write("# NTDDI_VERSION guards of mingw-w64's headers (pecheck.py table).\n")
    for name in sorted(table):
        out.write("%s %s\n" % (name, version_name(table[name])))


def read_version_file(path):
    """Lines "NAME VERSION" or "DLL!NAME VERSION", '#' starts a comment.
    Names are kept as written; DLL names are compared in lower case."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2:
                raise ValueError("%s:%d: expected NAME VERSION" % (path, number))
            name = parts[0]
            if "!" in name:
                dll, func = name.split("!", 1)
                name = dll.lower() + "!" + func
            try:
                entries[name] = parse_version(parts[1])
            except ValueError as e:
                raise ValueError("%s:%d: %s" % (path, number, e))
    return entries


# ---- the PE reader

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_FILE_DLL = 0x2000
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000


class PeError(Exception):
    pass


class Section:
    def __init__(self, name, vaddr, vsize, raw_offset, raw_size, flags):
        self.name = name
        self.vaddr = vaddr
        self.vsize = vsize
        self.raw_offset = raw_offset
        self.raw_size = raw_size
        self.flags = flags


class PeImage:
    """A 32-bit PE image: headers, sections, imports, TLS and relocations."""

    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self._u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe + 4
        (self.machine, nsections, _stamp, self.symbol_table, self.symbol_count, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        if self._u16(opt) != 0x10B:
            raise PeError("not a PE32 image")
        self.image_base = self._u32(opt + 28)
        self.subsystem_version = (self._u16(opt + 48), self._u16(opt + 50))
        self.subsystem = self._u16(opt + 68)
        self.dll_characteristics = self._u16(opt + 70)
        count = self._u32(opt + 92)
        self.directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i)
                            for i in range(min(count, 16))]
        self.directories += [(0, 0)] * (16 - len(self.directories))
        self.sections = []
        table = opt + opt_size
        for i in range(nsections):
            s = table + 40 * i
            raw_name = data[s:s + 8].rstrip(b"\0").decode("latin-1")
            vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<IIII", data, s + 8)
            flags = self._u32(s + 36)
            self.sections.append(Section(self._long_name(raw_name), vaddr, vsize, raw_offset,
                                         raw_size, flags))

    def _u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def _u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def _long_name(self, name):
        # "/N": the name is at offset N of the COFF string table, which
        # follows the symbol table.
        if not name.startswith("/") or not name[1:].isdigit() or self.symbol_table == 0:
            return name
        at = self.symbol_table + 18 * self.symbol_count + int(name[1:])
        end = self.data.find(b"\0", at)
        if at >= len(self.data) or end < 0:
            return name
        return self.data[at:end].decode("latin-1")

    def offset(self, rva):
        for s in self.sections:
            if s.vaddr <= rva < s.vaddr + max(s.vsize, s.raw_size):
                off = rva - s.vaddr
                if off >= s.raw_size:
                    return None  # zero-filled, not in the file
                return s.raw_offset + off
        return None

    def u32_at_rva(self, rva):
        off = self.offset(rva)
        if off is None or off + 4 > len(self.data):
            raise PeError("RVA 0x%x is outside the file" % rva)
        return self._u32(off)

    def string_at_rva(self, rva):
        off = self.offset(rva)
        if off is None:
            raise PeError("RVA 0x%x is outside the file" % rva)
        end = self.data.find(b"\0", off)
        if end < 0:
            raise PeError("unterminated name at RVA 0x%x" % rva)
        return self.data[off:end].decode("latin-1")

    def _thunks(self, rva):
        names = []
        while rva:
            v = self.u32_at_rva(rva)
            if v == 0:
                break
            if v & 0x80000000:
                names.append("#%d" % (v & 0xFFFF))
            else:
                names.append(self.string_at_rva(v + 2))
            rva += 4
        return names

    def imports(self):
        """[(dll, function)] of the import table and the delay-load table."""
        out = []
        rva, size = self.directories[1]
        if rva and size:
            at = rva
            while True:
                lookup, _stamp, _chain, name, first = [self.u32_at_rva(at + 4 * i)
                                                       for i in range(5)]
                if lookup == 0 and name == 0 and first == 0:
                    break
                dll = self.string_at_rva(name)
                out += [(dll, f) for f in self._thunks(lookup or first)]
                at += 20
        rva, size = self.directories[13]
        if rva and size:
            at = rva
            while True:
                fields = [self.u32_at_rva(at + 4 * i) for i in range(8)]
                attributes, name, _hmod, _iat, names = fields[:5]
                if name == 0:
                    break
                base = 0 if attributes & 1 else self.image_base
                dll = self.string_at_rva(name - base)
                out += [(dll, f) for f in self._thunks(names - base)]
                at += 32
        return out

    def relocated_locations(self):
        """RVAs of the 32-bit absolute addresses the base relocations fix."""
        rva, size = self.directories[5]
        out = []
        if not rva or not size:
            return out
        off = self.offset(rva)
        if off is None:
            return out
        end = off + size
        while off + 8 <= end:
            page, block = struct.unpack_from("<II", self.data, off)
            if block < 8:
                break
            for i in range((block - 8) // 2):
                entry = self._u16(off + 8 + 2 * i)
                if entry >> 12 == 3:  # IMAGE_REL_BASED_HIGHLOW
                    out.append(page + (entry & 0xFFF))
            off += block
        return out

    def tls(self):
        """(directory RVA, directory size, VA of the TLS index) or None."""
        rva, size = self.directories[9]
        if not rva or not size:
            return None
        return rva, size, self.u32_at_rva(rva + 8)


# ---- the rules

PROFILES = {
    "library": {"windows": "xp-sp3", "dll": True, "no_debug": True, "own": {"qkwrtlog.dll"}},
    "logger": {"windows": "xp-sp3", "dll": True, "no_debug": False, "own": set()},
    "tool": {"windows": "7-sp1", "dll": False, "no_debug": False, "own": set()},
}
_RUNTIME = re.compile(r"^(libgcc_s|libstdc\+\+|libwinpthread)", re.I)


class Versions:
    def __init__(self, table, corrections):
        self.table = table
        self.corrections = corrections

    def minimum(self, dll, function):
        dll = dll.lower()
        key = dll + "!" + function
        if key in self.corrections:
            return self.corrections[key]
        if dll == "msvcrt.dll":
            return None  # the C runtime is dated by the corrections file alone
        if function in self.corrections:
            return self.corrections[function]
        return self.table.get(function)


def check_image(image, profile_name, versions):
    """[(rule, message)] for the rules the image breaks."""
    profile = PROFILES[profile_name]
    target = parse_version(profile["windows"])
    failures = []

    for dll, function in image.imports():
        low = dll.lower()
        if _RUNTIME.match(low):
            if ("runtime-dll", dll) not in [(r, d) for r, d, _ in failures]:
                failures.append(("runtime-dll", dll, "imports the toolchain runtime %s" % dll))
            continue
        if low in profile["own"]:
            continue
        needed = versions.minimum(dll, function)
        if needed is None:
            failures.append(("import-unknown", dll,
                             "imports %s!%s, whose minimum Windows version is not known "
                             "(add it to the corrections file)" % (dll, function)))
        elif needed > target:
            failures.append(("import-version", dll,
                             "imports %s!%s, which needs %s; the image must run on %s"
                             % (dll, function, display(needed), display(target))))

    limit = target[:2]
    if image.subsystem_version > limit:
        failures.append(("subsystem-version", None,
                         "subsystem version %d.%d is above %d.%d (%s)"
                         % (image.subsystem_version + limit + (display(target[:2] + (0,)),))))

    if profile["dll"]:
        tls = image.tls()
        if tls is not None:
            tls_rva, tls_size, index_va = tls
            readers = [loc for loc in image.relocated_locations()
                       if not tls_rva <= loc < tls_rva + tls_size
                       and image.offset(loc) is not None
                       and image.u32_at_rva(loc) == index_va]
            if readers:
                failures.append(("implicit-tls", None,
                                 "code reads the implicit TLS index (%d place%s, first at RVA 0x%x): "
                                 "thread variables fail in a DLL loaded by LoadLibrary on Windows XP"
                                 % (len(readers), "" if len(readers) == 1 else "s", readers[0])))

    flags = image.dll_characteristics
    if not flags & DYNAMIC_BASE:
        failures.append(("dynamic-base", None, "DYNAMIC_BASE is not set"))
    rva, size = image.directories[5]
    if image.characteristics & IMAGE_FILE_RELOCS_STRIPPED or not rva or not size:
        failures.append(("relocations", None,
                         "has no base relocations, so it cannot be loaded at a random address"))
    if not flags & NX_COMPAT:
        failures.append(("nx", None, "NX_COMPAT is not set"))
    if not flags & NO_SEH:
        failures.append(("no-seh", None,
                         "NO_SEH is not set (every address would pass as an SEH handler)"))
    for s in image.sections:
        if s.flags & SCN_MEM_WRITE and s.flags & SCN_MEM_EXECUTE:
            failures.append(("wx-section", None,
                             "section %s is both writable and executable" % s.name))

    if profile["no_debug"]:
        debug = [s.name for s in image.sections
                 if s.name.startswith((".debug", ".zdebug", ".stab"))]
        if debug:
            failures.append(("debug-sections", None,
                             "carries debug sections: %s" % " ".join(debug)))
        if image.symbol_count:
            failures.append(("debug-sections", None, "carries a COFF symbol table"))
    return [(rule, message) for rule, _, message in failures]


def main(argv):
    parser = argparse.ArgumentParser(prog="pecheck.py", description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    t = sub.add_parser("table")
    t.add_argument("include_dir")
    t.add_argument("-o", dest="out")
    c = sub.add_parser("check")
    g = c.add_mutually_exclusive_group(required=True)
    g.add_argument("--table")
    g.add_argument("--headers")
    c.add_argument("--corrections", required=True)
    c.add_argument("--profile", required=True, choices=sorted(PROFILES))
    c.add_argument("images", nargs="+")
    args = parser.parse_args(argv)

    if args.command == "table":
        table = make_table(args.include_dir)
        if not table:
            print("pecheck.py: no function declarations in %s" % args.include_dir, file=sys.stderr)
            return 2
        if args.out:
            with open(args.out, "w", encoding="utf-8") as f:
                write_table(table, f)
        else:
            write_table(table, sys.stdout)
        return 0

    try:
        table = read_version_file(args.table) if args.table else make_table(args.headers)
        versions = Versions(table, read_version_file(args.corrections))
    except (OSError, ValueError) as e:
        print("pecheck.py: %s" % e, file=sys.stderr)
        return 2
    broken = 0
    for path in args.images:
        try:
            with open(path, "rb") as f:
                image = PeImage(f.read())
            failures = check_image(image, args.profile, versions)
        except (OSError, PeError, struct.error) as e:
            print("FAIL  %s: cannot be read as a PE image: %s" % (path, e))
            return 2
        if failures:
            broken = 1
            print("FAIL  %s (%s)" % (path, args.profile))
            for rule, message in failures:
                print("      %s: %s" % (rule, message))
        else:
            print("ok    %s (%s: %d imports, all on %s)"
                  % (path, args.profile, len(image.imports()),
                     display(parse_version(PROFILES[args.profile]["windows"]))))
    return broken


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
