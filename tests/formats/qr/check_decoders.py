"""Every symbol of the QR tests, as written by qr_reader_samples (which has
already read each one back through our own reader), decoded by zxing-cpp and
by zbarimg: both must give exactly the bytes of the text. zxing-cpp reads
every symbol; zbarimg, at 40-600 ms an image, the edge texts and every 16th
symbol after them (all modes, versions 1 to 40).
Usage: check_decoders.py QR_READER_SAMPLES"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy  # noqa: F401  (png_gray needs it)
    import zxingcpp
except ImportError as e:
    print("skipped:", e)
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from png_gray import gray_image  # noqa: E402  (after the check that numpy is there)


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
