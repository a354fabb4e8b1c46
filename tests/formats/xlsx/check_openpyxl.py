"""Workbooks saved by the XLSX writer, read back by openpyxl and, where
openpyxl hides facts (dimension, shared-string table, document properties),
from the XML parts. Usage: check_openpyxl.py XLSX_FIXTURE"""

import os
import sys
import xml.etree.ElementTree as ET

import openpyxl

import readback
from readback import MAIN_NS, Checks

HAN = "中文编码".encode()
TEXTS = [
    b"P-A001",
    b"00123",                 # digits stay text
    b"ABC42",
    HAN,
    "😀x".encode(),
    b"P-A001",                # duplicate of row 1
    b"",                      # empty: a string cell without value
    b"a&b<c>d\"e'f",
    b"  pad  ",
    b"a\tb\nc\rd",
    b"x\x01y\x00z",
    b"\xff\xfe\xc0\x80",
    b"\xed\xa0\x80",          # a UTF-8-encoded surrogate
    "\ufffe\uffff".encode("utf-8", "surrogatepass"),
    b"AB_x0041_",             # looks like the format's own escape
    b"_x0041_x0042_",
    b"_x12G4_",
    "é" .encode() * 100,
    b"Z" * 32767,             # a full cell
    HAN,                      # duplicate of row 4
]

MARGINS = {"left": 0.7875, "right": 0.7875, "top": 1.05277777777778, "bottom": 1.05277777777778,
           "header": 0.7875, "footer": 0.7875}


def check_cells(c, ws, texts, label):
    for n, raw in enumerate(texts, start=1):
        cell = ws.cell(row=n, column=1)
        if raw:
            c.eq("%s A%d value" % (label, n), cell.value, readback.seen(raw))
        else:
            c.eq("%s A%d value" % (label, n), cell.value, None)
        c.eq("%s A%d type" % (label, n), cell.data_type, "s")
    c.eq(label + " max_row", ws.max_row, len(texts))
    c.eq(label + " max_column", ws.max_column, 1)


def check_style_and_print(c, ws, label, rows):
    if rows > 0:
        a1 = ws["A1"]
        c.eq(label + " font", (a1.font.name, a1.font.sz), ("Verdana", 12.0))
        c.eq(label + " fill", a1.fill.patternType, None)
        c.eq(label + " border", [getattr(a1.border, s).style for s in ("left", "right", "top", "bottom")], [None] * 4)
        c.eq(label + " number format", a1.number_format, "General")
        c.eq(label + " alignment", (a1.alignment.horizontal, a1.alignment.vertical), ("general", "bottom"))
    c.eq(label + " row height", ws.sheet_format.defaultRowHeight, 12.85)
    view = ws.sheet_view
    c.eq(label + " view", (view.showGridLines, view.showRowColHeaders, view.zoomScale, view.tabSelected),
         (True, True, 100, True))
    c.eq(label + " active cell", view.selection[0].activeCell, "A1")
    ps = ws.page_setup
    c.eq(label + " page setup",
         (str(ps.paperSize), ps.orientation, ps.scale, ps.firstPageNumber, ps.pageOrder, ps.useFirstPageNumber),
         ("9", "portrait", 100, 1, "downThenOver", True))
    for side, want in MARGINS.items():
        c.eq(label + " margin " + side, getattr(ws.page_margins, side), want)
    for name, part, text in (("header", ws.oddHeader.center, "&A"), ("footer", ws.oddFooter.center, "Page &P")):
        c.eq("%s %s" % (label, name), (part.text, part.font, part.size), (text, "Times New Roman,Regular", 12))
    for name, part in (("header", ws.oddHeader), ("footer", ws.oddFooter)):
        c.eq("%s %s sides" % (label, name), (part.left.text, part.right.text), (None, None))


def check_package(c, path, label, rows, distinct_texts):
    wb = openpyxl.load_workbook(path)
    c.eq(label + " sheets", wb.sheetnames, ["Sheet1"])
    ws = wb["Sheet1"]
    c.eq(label + " state", ws.sheet_state, "visible")
    c.eq(label + " defined names", len(wb.defined_names.definedName), 0)

    workbook = ET.fromstring(readback.read_part(path, "xl/workbook.xml"))
    sheets = workbook.findall(MAIN_NS + "sheets/" + MAIN_NS + "sheet")
    c.eq(label + " sheet ids", [(s.get("name"), s.get("sheetId")) for s in sheets], [("Sheet1", "1")])
    c.eq(label + " definedNames element", workbook.find(MAIN_NS + "definedNames"), None)

    sheet = ET.fromstring(readback.read_part(path, readback.SHEET))
    dim = sheet.find(MAIN_NS + "dimension").get("ref")
    c.eq(label + " dimension", dim, "A1" if rows <= 1 else "A1:A%d" % rows)
    cols = sheet.find(MAIN_NS + "cols")
    if rows == 0:
        c.eq(label + " no column settings", cols, None)
    else:
        c.eq(label + " width", ws.column_dimensions["A"].width, 9.5)
        c.eq(label + " column font", ws.column_dimensions["A"].font.name, "Verdana")

    names = readback.part_names(path)
    if distinct_texts:
        sst = ET.fromstring(readback.read_part(path, readback.SHARED_STRINGS))
        entries = ["".join(si.itertext()).replace("_x005F_", "_") for si in sst.findall(MAIN_NS + "si")]
        c.eq(label + " table", entries, distinct_texts)
        c.eq(label + " uniqueCount", sst.get("uniqueCount"), str(len(distinct_texts)))
    else:
        c.true(label + " no shared-string part", readback.SHARED_STRINGS not in names)

    core = ET.fromstring(readback.read_part(path, "docProps/core.xml"))
    c.eq(label + " core properties", [child.tag for child in core], [])
    app = ET.fromstring(readback.read_part(path, "docProps/app.xml"))
    ns = "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}"
    c.eq(label + " total time", app.findtext(ns + "TotalTime"), "0")
    c.eq(label + " application", app.findtext(ns + "Application"), "qrbatch")
    check_style_and_print(c, ws, label, rows)
    return ws


def distinct(texts):
    out = []
    for t in texts:
        s = readback.seen(t)
        if t and s not in out:
            out.append(s)
    return out


def main():
    fixture = sys.argv[1]
    c = Checks()
    with readback.scratch_dir() as tmp:
        # The sample: every kind of text once, with duplicates and an empty one.
        path = os.path.join(tmp, "sample.xlsx")
        readback.make_texts_workbook(fixture, TEXTS, path)
        ws = check_package(c, path, "sample", len(TEXTS), distinct(TEXTS))
        check_cells(c, ws, TEXTS, "sample")

        # Big enough for the sheet to be compressed on a second thread.
        many = [("C%d" % (i % 3000)).encode() for i in range(10000)]
        path = os.path.join(tmp, "many.xlsx")
        readback.make_texts_workbook(fixture, many, path)
        ws = check_package(c, path, "many", len(many), distinct(many))
        check_cells(c, ws, many, "many")

        for label, texts in (("one row", [b"only"]), ("only empty texts", [b"", b""]), ("no rows", [])):
            path = os.path.join(tmp, label.replace(" ", "_") + ".xlsx")
            readback.make_texts_workbook(fixture, texts, path)
            ws = check_package(c, path, label, len(texts), distinct(texts))
            if texts:
                check_cells(c, ws, texts, label)
            else:
                c.eq(label + " A1", ws["A1"].value, None)
    c.finish()


if __name__ == "__main__":
    main()
