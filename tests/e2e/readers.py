"""Independent readers for what the tool writes: workbooks through zipfile and
the XML parts, images by inflating the PNG and decoding with zxing-cpp."""
import re
import struct
import zipfile
import zlib
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def _unescape(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def workbook_rows(path):
    """The text of cell A of every row, in order (None for a row without a cell value)."""
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        strings = []
        if "xl/sharedStrings.xml" in names:
            root = ET.fromstring(z.read("xl/sharedStrings.xml"))
            for si in root.findall("m:si", NS):
                strings.append(_unescape("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"]))))
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        rows = []
        for n, row in enumerate(sheet.find("m:sheetData", NS).findall("m:row", NS), start=1):
            assert row.get("r") == str(n), (row.get("r"), n)
            cells = row.findall("m:c", NS)
            assert len(cells) == 1 and cells[0].get("r") == f"A{n}" and cells[0].get("t") == "s"
            v = cells[0].find("m:v", NS)
            rows.append("" if v is None else strings[int(v.text)])
        return rows


def png_pixels(path):
    """(width, height, rows of 0/1 pixels, 1 = light) of a 1-bit greyscale PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 1 and color == 0
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + (width + 7) // 8
    assert len(raw) == stride * height
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0
        bits = []
        for b in line[1:]:
            bits.extend((b >> (7 - k)) & 1 for k in range(8))
        rows.append(bits[:width])
    return width, height, rows


def decode_qr(path):
    """The bytes a QR decoder reads from the image, or None."""
    import numpy as np
    import zxingcpp

    w, h, rows = png_pixels(path)
    img = (np.array(rows, dtype=np.uint8) * 255)
    res = zxingcpp.read_barcode(img, formats=zxingcpp.BarcodeFormat.QRCode)
    if res is None or not res.valid:
        return None
    return bytes(res.bytes)
