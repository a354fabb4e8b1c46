"""Workbooks saved by the XLSX writer, opened by LibreOffice Calc (headless
conversion to CSV): the file opens and every row reads back. Skipped (exit
77) when libreoffice is not installed. Usage: check_libreoffice.py XLSX_FIXTURE"""

import csv
import io
import os
import shutil
import subprocess
import sys

import readback
from check_openpyxl import TEXTS
from readback import Checks

SKIP = 77
# Separator ",", text in double quotes, UTF-8, every text cell quoted.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true"


def convert(tmp, paths):
    out = os.path.join(tmp, "csv")
    profile = "file://" + os.path.join(tmp, "profile")
    subprocess.run(["libreoffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", CSV_FILTER,
                    "--outdir", out] + paths, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300)
    return out


def main():
    if shutil.which("libreoffice") is None:
        print("SKIPPED: libreoffice is not installed (Debian package libreoffice-calc-nogui)")
        sys.exit(SKIP)
    fixture = sys.argv[1]
    c = Checks()
    with readback.scratch_dir() as tmp:
        sample = os.path.join(tmp, "sample.xlsx")
        empty = os.path.join(tmp, "empty.xlsx")
        readback.make_texts_workbook(fixture, TEXTS, sample)
        readback.make_texts_workbook(fixture, [], empty)
        out = convert(tmp, [sample, empty])

        sample_csv = os.path.join(out, "sample.csv")
        c.true("sample converted (LibreOffice exits 0 even when it fails)", os.path.exists(sample_csv))
        if os.path.exists(sample_csv):
            with open(sample_csv, newline="", encoding="utf-8") as f:
                raw = f.read()
            rows = list(csv.reader(io.StringIO(raw, newline="")))
            c.eq("row count", len(rows), len(TEXTS))
            for n, (text, row) in enumerate(zip(TEXTS, rows), start=1):
                # Calc keeps a carriage return inside a cell as a line break.
                want = readback.seen(text).replace("\r", "\n")
                # A row whose cell is empty is an empty line.
                c.eq("A%d" % n, row, [want] if text else [])
            c.true("00123 is a quoted text cell, not a number", raw.split("\n")[1] == '"00123"')

        empty_csv = os.path.join(out, "empty.csv")
        c.true("empty workbook converted", os.path.exists(empty_csv))
        if os.path.exists(empty_csv):
            with open(empty_csv, "rb") as f:
                c.eq("empty workbook has no rows", f.read().strip(), b"")
    c.finish()


if __name__ == "__main__":
    main()
