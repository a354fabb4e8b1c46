"""Every symbol of the QR tests, as written by qr_reader_samples (which has
already read each one back through our own reader), decoded by zxing-cpp and
by zbarimg: both must give exactly the bytes of the text. zxing-cpp reads
every symbol; zbarimg, at 40-600 ms an image, the edge texts and every 16th
symbol after them (all modes, versions 1 to 40).
Usage: check_decoders.py QR_READER_SAMPLES"""

import concurrent.futures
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
    """A 1-bit greyscale PNG without filters as a uint8 array (0 dark)."""
    data = open(path, "rb").read()
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    width, height = ihdr[0], ihdr[1]
    raw = zlib.decompress(idat)
    stride = (width + 7) // 8 + 1
    rows = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(height, stride)
    bits = numpy.unpackbits(rows[:, 1:], axis=1)[:, :width]
    return (bits * 255).astype(numpy.uint8)


def zbar(path):
    run = subprocess.run(["zbarimg", "--nodbus", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", "-Sbinary", path],
                         capture_output=True)
    return run.stdout if run.returncode == 0 else None


def main():
    zbarimg = shutil.which("zbarimg")
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.argv[1], folder], check=True)
        names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".png"))
        want = {n: open(os.path.join(folder, n + ".txt"), "rb").read() for n in names}
        for n in names:
            result = zxingcpp.read_barcode(gray_image(os.path.join(folder, n + ".png")),
                                           formats=zxingcpp.BarcodeFormat.QRCode)
            got = bytes(result.bytes) if result is not None else None
            if got != want[n]:
                failures.append("%s: zxing-cpp read %r" % (n, got if got is None else got[:40]))
        sample = [n for i, n in enumerate(names) if i < 26 or i % 16 == 0]
        if zbarimg is None:
            failures.append("zbarimg not found")
        else:
            with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                for n, got in zip(sample, pool.map(lambda n: zbar(os.path.join(folder, n + ".png")), sample)):
                    if got != want[n]:
                        failures.append("%s: zbarimg read %r" % (n, got if got is None else got[:40]))
    for f in failures[:20]:
        print("FAIL", f)
    print("%d symbols read by zxing-cpp, %d by zbarimg, %d failures" % (len(names), len(sample), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
