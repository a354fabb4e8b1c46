"""PNG files of the writer read by other programs: zxing-cpp decodes every
symbol back to its text, pngcheck checks the files. The image is unpacked
here (zlib and numpy; no imaging library).
Usage: check_readers.py PNG_SAMPLES"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    import numpy
    import zxingcpp
except ImportError as e:
    print("skipped:", e)
    sys.exit(77)


def gray_image(path):
    """The image of a 1-bit greyscale PNG without filters, as a uint8 array
    (0 dark, 255 light)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        (crc,) = struct.unpack(">I", data[at + 8 + n:at + 12 + n])
        assert zlib.crc32(kind + body) == crc, "CRC of %s" % kind
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    width, height, depth, colour, _, _, interlace = ihdr
    assert (depth, colour, interlace) == (1, 0, 0), ihdr
    raw = zlib.decompress(idat)
    stride = (width + 7) // 8 + 1
    assert len(raw) == stride * height, "image data length"
    rows = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(height, stride)
    assert not rows[:, 0].any(), "filter bytes"
    bits = numpy.unpackbits(rows[:, 1:], axis=1)[:, :width]
    return (bits * 255).astype(numpy.uint8)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.argv[1], folder], check=True)
        names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".png"))
        assert names, "no samples written"
        for name in names:
            want = open(os.path.join(folder, name + ".txt"), "rb").read()
            image = gray_image(os.path.join(folder, name + ".png"))
            result = zxingcpp.read_barcode(image, formats=zxingcpp.BarcodeFormat.QRCode)
            got = bytes(result.bytes) if result is not None else None
            if got != want:
                failures.append("%s: zxing-cpp read %r" % (name, got if got is None else got[:40]))
        pngcheck = shutil.which("pngcheck")
        if pngcheck is None:
            print("pngcheck not found: files not checked by it")
        else:
            files = [os.path.join(folder, n + ".png") for n in names]
            run = subprocess.run([pngcheck, "-q"] + files, capture_output=True, text=True)
            if run.returncode != 0:
                failures.append("pngcheck: " + run.stdout + run.stderr)
    for f in failures:
        print("FAIL", f)
    print("%d samples, %d failures" % (len(names), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
