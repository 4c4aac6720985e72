#!/usr/bin/env python3
"""Tests of tools/pecheck/pecheck.py:
  test_pecheck.py TABLE CORRECTIONS PLANTED_DIR
TABLE: the table made from mingw-w64's headers; PLANTED_DIR: the images of
tests/pecheck/planted built by the cross compiler (cmake/targets/pecheck.cmake).
"""

import io
import os
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "pecheck"))
import pecheck  # noqa: E402

TABLE, CORRECTIONS, PLANTED = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
CHECKER = os.path.join(HERE, "..", "..", "tools", "pecheck", "pecheck.py")


def versions():
    return pecheck.Versions(pecheck.read_version_file(TABLE), pecheck.read_version_file(CORRECTIONS))


def failed_rules(name, profile):
    with open(os.path.join(PLANTED, name), "rb") as f:
        image = pecheck.PeImage(f.read())
    return pecheck.check_image(image, profile, versions())


# Each planted image, the profile it is checked under and the rules that
# must fail: exactly those.
PLANTED_CASES = [
    ("good.dll", "library", set()),
    ("good.dll", "logger", set()),
    ("good.dll", "tool", set()),
    ("vista_import.dll", "library", {"import-version"}),
    ("vista_import.dll", "tool", set()),
    ("win8_import.exe", "tool", {"import-version"}),
    ("unknown_import.dll", "library", {"import-unknown"}),
    ("subsystem_6.dll", "library", {"subsystem-version"}),
    ("subsystem_6.dll", "tool", set()),
    ("tls_read.dll", "library", {"implicit-tls"}),
    ("tls_read.dll", "logger", {"implicit-tls"}),
    ("no_dynamicbase.dll", "library", {"dynamic-base"}),
    # ld takes DYNAMIC_BASE away from an image without relocations.
    ("no_relocs.exe", "tool", {"relocations", "dynamic-base"}),
    ("no_nx.dll", "library", {"nx"}),
    ("seh.dll", "library", {"no-seh"}),
    ("wx_section.dll", "library", {"wx-section"}),
    ("debug.dll", "library", {"debug-sections"}),
    ("debug.dll", "logger", set()),
    ("runtime.exe", "tool", {"runtime-dll"}),
]

# A word of each rule's message, so that the message names the fault.
MESSAGE_WORDS = {
    "import-version": "GetTickCount64",
    "import-unknown": "nowhere.dll!Mystery",
    "subsystem-version": "6.0",
    "implicit-tls": "TLS index",
    "dynamic-base": "DYNAMIC_BASE",
    "relocations": "relocations",
    "nx": "NX_COMPAT",
    "no-seh": "NO_SEH",
    "wx-section": ".wx",
    "debug-sections": ".debug_info",
    "runtime-dll": "toolchain runtime",
}


@unittest.skipIf(PLANTED is None, "no planted images given")
class PlantedImages(unittest.TestCase):
    def test_each_fault_fails_its_rule_alone(self):
        for name, profile, expected in PLANTED_CASES:
            with self.subTest(image=name, profile=profile):
                failures = failed_rules(name, profile)
                self.assertEqual({rule for rule, _ in failures}, expected, failures)
                for rule, message in failures:
                    if name == "win8_import.exe":
                        self.assertIn("GetSystemTimePreciseAsFileTime", message)
                        self.assertIn("Windows 8", message)
                    elif rule != "debug-sections" or ".debug" in message:
                        self.assertIn(MESSAGE_WORDS[rule], message)

    def test_dynamic_base_without_relocations(self):
        # The reference image with its base relocation directory taken out
        # of the header: DYNAMIC_BASE stays, with nothing to relocate by.
        with open(os.path.join(PLANTED, "good.dll"), "rb") as f:
            data = bytearray(f.read())
        pe = int.from_bytes(data[0x3C:0x40], "little")
        entry = pe + 24 + 96 + 5 * 8
        data[entry:entry + 8] = bytes(8)
        failures = pecheck.check_image(pecheck.PeImage(bytes(data)), "library", versions())
        self.assertEqual([rule for rule, _ in failures], ["relocations"], failures)

    def test_runtime_dll_is_named_once_per_dll(self):
        failures = failed_rules("runtime.exe", "tool")
        dlls = sorted(m.split()[-1] for _, m in failures)
        self.assertEqual(dlls, ["libgcc_s_dw2-1.dll", "libstdc++-6.dll"])

    def test_command_line_exit_status_and_lines(self):
        def run(profile, *names):
            return subprocess.run(
                [sys.executable, CHECKER, "check", "--table", TABLE, "--corrections", CORRECTIONS,
                 "--profile", profile] + [os.path.join(PLANTED, n) for n in names],
                capture_output=True, text=True)
        ok = run("library", "good.dll")
        self.assertEqual(ok.returncode, 0, ok.stdout + ok.stderr)
        self.assertTrue(ok.stdout.startswith("ok    "), ok.stdout)
        bad = run("library", "good.dll", "seh.dll")
        self.assertEqual(bad.returncode, 1)
        self.assertIn("FAIL  " + os.path.join(PLANTED, "seh.dll"), bad.stdout)
        self.assertIn("      no-seh: NO_SEH is not set", bad.stdout)
        with tempfile.NamedTemporaryFile(suffix=".dll") as junk:
            junk.write(b"MZ not an image")
            junk.flush()
            unreadable = subprocess.run(
                [sys.executable, CHECKER, "check", "--table", TABLE, "--corrections", CORRECTIONS,
                 "--profile", "tool", junk.name], capture_output=True, text=True)
        self.assertEqual(unreadable.returncode, 2)
        self.assertIn("cannot be read as a PE image", unreadable.stdout)


class HeaderGuards(unittest.TestCase):
    SYMBOLS = {"_WIN32_WINNT_WIN7": "0x0601", "NTDDI_WINXPSP3": "0x05010300",
               "NTDDI_VISTA": "NTDDI_WIN6", "NTDDI_WIN6": "0x06000000"}

    def scan(self, text):
        table = {}
        pecheck.scan_header(text, self.SYMBOLS, table)
        return {name: pecheck.version_name(v) for name, v in table.items()}

    def test_guards(self):
        cases = [
            ("unguarded", "WINBASEAPI DWORD WINAPI A (VOID);", "base"),
            ("_WIN32_WINNT", "#if _WIN32_WINNT >= 0x0600\nWINBASEAPI DWORD WINAPI A (VOID);\n#endif",
             "vista"),
            ("WINVER in parentheses", "#if (WINVER >= 0x0501)\nWINUSERAPI BOOL WINAPI A(int);\n#endif",
             "xp"),
            ("symbolic", "#if _WIN32_WINNT >= _WIN32_WINNT_WIN7\nBOOL WINAPI A(void);\n#endif", "7"),
            ("NTDDI with service pack",
             "#if NTDDI_VERSION >= NTDDI_WINXPSP3\nBOOL WINAPI A(void);\n#endif", "xp-sp3"),
            ("NTDDI through a second name",
             "#if (NTDDI_VERSION >= NTDDI_VISTA)\nBOOL WINAPI A(void);\n#endif", "vista"),
            ("nested: the higher guard",
             "#if _WIN32_WINNT >= 0x0501\n#ifdef X\n#if _WIN32_WINNT >= 0x0601\n"
             "BOOL WINAPI A(void);\n#endif\n#endif\n#endif", "7"),
            ("else branch asks for nothing",
             "#if _WIN32_WINNT >= 0x0600\nBOOL WINAPI B(void);\n#else\nBOOL WINAPI A(void);\n#endif",
             "base"),
            ("elif takes its own condition",
             "#if defined(X)\nint q;\n#elif _WIN32_WINNT >= 0x0602\nBOOL WINAPI A(void);\n#endif",
             "8"),
            ("or with a partition test",
             "#if WINAPI_FAMILY_PARTITION (WINAPI_PARTITION_DESKTOP) || _WIN32_WINNT >= 0x0A00\n"
             "BOOL WINAPI A(void);\n#endif", "base"),
            ("and takes the higher",
             "#if (_WIN32_WINNT >= 0x0501) && (NTDDI_VERSION >= 0x06000000)\n"
             "BOOL WINAPI A(void);\n#endif", "vista"),
            ("greater than: the next version",
             "#if _WIN32_WINNT > 0x0600\nBOOL WINAPI A(void);\n#endif", "vista-sp1"),
            ("continued condition",
             "#if defined(Y) || \\\n    _WIN32_WINNT >= 0x0600\nBOOL WINAPI A(void);\n#endif", "base"),
            ("declared twice: the lower",
             "#if _WIN32_WINNT >= 0x0601\nBOOL WINAPI A(void);\n#endif\n"
             "#if _WIN32_WINNT >= 0x0600\nBOOL WINAPI A(void);\n#endif", "vista"),
            ("STDAPI_", "#if _WIN32_WINNT >= 0x0600\nSTDAPI_(BOOL) A(void);\n#endif", "vista"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.scan(text).get("A"), expected, text)

    def test_function_pointer_types_are_no_functions(self):
        got = self.scan("typedef BOOL (WINAPI *PFN_A)(void);\ntypedef BOOL (CALLBACK *B)(int);")
        self.assertEqual(got, {})

    @unittest.skipIf(TABLE is None, "no table given")
    def test_table_from_the_real_headers(self):
        table = pecheck.read_version_file(TABLE)
        self.assertEqual(table["GetTickCount64"], pecheck.parse_version("vista"))
        self.assertEqual(table["InitializeCriticalSectionEx"], pecheck.parse_version("vista"))
        self.assertEqual(table["GetTickCount"], pecheck.parse_version("base"))
        self.assertGreater(len(table), 5000)


@unittest.skipIf(TABLE is None, "no table given")
class Corrections(unittest.TestCase):
    def test_the_names_the_headers_get_wrong(self):
        v = versions()
        for function, expected in [("SetDefaultDllDirectories", "8"),
                                   ("GetSystemTimePreciseAsFileTime", "8"),
                                   ("RegGetValueA", "vista"),
                                   ("GetThreadId", "vista"),
                                   ("SetProcessDEPPolicy", "xp-sp3"),
                                   ("GetTickCount64", "vista")]:
            with self.subTest(function):
                self.assertEqual(v.minimum("KERNEL32.dll", function), pecheck.parse_version(expected))

    def test_the_c_runtime_is_dated_by_the_corrections_alone(self):
        v = pecheck.Versions({"strerror_s": pecheck.BASELINE, "printf": pecheck.BASELINE},
                             {"msvcrt.dll!printf": pecheck.BASELINE})
        self.assertEqual(v.minimum("MSVCRT.dll", "printf"), pecheck.BASELINE)
        self.assertIsNone(v.minimum("msvcrt.dll", "strerror_s"))

    def test_a_bad_line_names_its_place(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("# fine\nGetTickCount64 vista\nBroken\nOther millennium\n")
        try:
            with self.assertRaisesRegex(ValueError, r":3: expected NAME VERSION"):
                pecheck.read_version_file(f.name)
        finally:
            os.unlink(f.name)


class Versions(unittest.TestCase):
    def test_names_and_order(self):
        cases = [("xp-sp3", (5, 1, 3), "Windows XP SP3"), ("7-sp1", (6, 1, 1), "Windows 7 SP1"),
                 ("vista", (6, 0, 0), "Windows Vista"), ("6.2", (6, 2, 0), "Windows 8")]
        for text, value, shown in cases:
            with self.subTest(text):
                self.assertEqual(pecheck.parse_version(text), value)
                self.assertEqual(pecheck.display(value), shown)
        self.assertLess(pecheck.parse_version("xp-sp3"), pecheck.parse_version("2003"))
        self.assertRaises(ValueError, pecheck.parse_version, "millennium")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
