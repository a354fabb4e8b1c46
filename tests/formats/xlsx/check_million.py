"""A full workbook of 1,000,000 distinct codes saved by the XLSX writer, read
back with zipfile (every entry's CRC) and a streaming XML parse of the sheet
and the shared-string table (openpyxl would take minutes).
Usage: check_million.py XLSX_FIXTURE"""

import os
import sys
import xml.parsers.expat
import zipfile

import readback
from readback import Checks

ROWS = 1000000


class SheetScan:
    """Checks row n holds cell An referring to string n - 1, as it streams."""

    def __init__(self, c):
        self.c = c
        self.rows = 0
        self.values = 0
        self.bad = 0
        self.dimension = None
        self.in_v = False
        self.text = []

    def start(self, name, attrs):
        if name == "row":
            self.rows += 1
            if attrs.get("r") != str(self.rows):
                self.bad += 1
        elif name == "c":
            if attrs.get("r") != "A%d" % self.rows or attrs.get("t") != "s":
                self.bad += 1
        elif name == "v":
            self.in_v = True
            self.text = []
        elif name == "dimension":
            self.dimension = attrs.get("ref")

    def end(self, name):
        if name == "v":
            self.in_v = False
            if "".join(self.text) != str(self.rows - 1):
                self.bad += 1
            self.values += 1

    def chars(self, data):
        if self.in_v:
            self.text.append(data)


class TableScan:
    """Checks entry i of the shared-string table is code(i)."""

    def __init__(self):
        self.entries = 0
        self.bad = 0
        self.unique = None
        self.in_t = False
        self.text = []

    def start(self, name, attrs):
        if name == "t":
            self.in_t = True
            self.text = []
        elif name == "sst":
            self.unique = attrs.get("uniqueCount")

    def end(self, name):
        if name == "t":
            self.in_t = False
            if "".join(self.text) != readback.code(self.entries):
                self.bad += 1
            self.entries += 1

    def chars(self, data):
        if self.in_t:
            self.text.append(data)


def scan(z, name, handler):
    p = xml.parsers.expat.ParserCreate()
    p.StartElementHandler = handler.start
    p.EndElementHandler = handler.end
    p.CharacterDataHandler = handler.chars
    p.buffer_text = True
    with z.open(name) as f:
        p.ParseFile(f)


def main():
    fixture = sys.argv[1]
    c = Checks()
    with readback.scratch_dir() as tmp:
        path = os.path.join(tmp, "million.xlsx")
        readback.make_codes_workbook(fixture, ROWS, path)
        with zipfile.ZipFile(path) as z:
            c.eq("every entry's CRC", z.testzip(), None)
            sheet = SheetScan(c)
            scan(z, readback.SHEET, sheet)
            c.eq("rows", sheet.rows, ROWS)
            c.eq("values", sheet.values, ROWS)
            c.eq("rows with wrong numbers, cells or values", sheet.bad, 0)
            c.eq("dimension", sheet.dimension, "A1:A%d" % ROWS)
            table = TableScan()
            scan(z, readback.SHARED_STRINGS, table)
            c.eq("table entries", table.entries, ROWS)
            c.eq("uniqueCount", table.unique, str(ROWS))
            c.eq("entries that are not the code of their row", table.bad, 0)
    c.finish()


if __name__ == "__main__":
    main()
