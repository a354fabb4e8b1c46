"""Shared helpers of the workbook read-back tests (run by /usr/bin/python3).

The workbooks come from the xlsx_fixture program; what a reader must show is
worked out here independently of the writer."""

import codecs
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

SHEET = "xl/worksheets/sheet1.xml"
SHARED_STRINGS = "xl/sharedStrings.xml"
MAIN_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def _one_per_byte(err):
    # Every byte that is not part of well-formed UTF-8 shows as its own U+FFFD.
    return ("\ufffd", err.start + 1)


codecs.register_error("one_per_byte", _one_per_byte)


def seen(raw):
    """The text a reader shows for the bytes listed: bad UTF-8 bytes, C0
    controls other than tab, line feed and carriage return, and U+FFFE and
    U+FFFF become U+FFFD."""
    text = raw.decode("utf-8", errors="one_per_byte")
    out = []
    for ch in text:
        cp = ord(ch)
        if (cp < 0x20 and ch not in "\t\n\r") or cp in (0xFFFE, 0xFFFF):
            out.append("\ufffd")
        else:
            out.append(ch)
    return "".join(out)


def code(i):
    """Text of row i + 1 in the fixture's "codes" mode."""
    return "QR%018d" % (i * 7919)


def make_texts_workbook(fixture, texts, out):
    """Saves a workbook with one row per text (bytes) at out."""
    records = out + ".texts"
    with open(records, "wb") as f:
        for t in texts:
            f.write(struct.pack("<I", len(t)))
            f.write(t)
    subprocess.run([fixture, "texts", records, out], check=True)
    os.remove(records)


def make_codes_workbook(fixture, n, out):
    subprocess.run([fixture, "codes", str(n), out], check=True)


def scratch_dir():
    return tempfile.TemporaryDirectory(prefix="xlsx_readback_")


def read_part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name)


def part_names(path):
    with zipfile.ZipFile(path) as z:
        return z.namelist()


class Checks:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def eq(self, what, got, want):
        self.count += 1
        if got != want:
            self.failures.append("%s: got %r, want %r" % (what, got, want))

    def true(self, what, cond):
        self.count += 1
        if not cond:
            self.failures.append(what)

    def finish(self):
        for f in self.failures[:50]:
            print("FAIL:", f)
        failed = len(self.failures)
        print("%d passed, %d failed" % (self.count - failed, failed))
        sys.exit(1 if failed else 0)
