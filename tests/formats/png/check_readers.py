"""PNG files of the writer read by other programs: zxing-cpp decodes every
symbol back to its text, pngcheck checks the files. The image is unpacked
by tests/support/png_gray.py (zlib and numpy; no imaging library).
Usage: check_readers.py PNG_SAMPLES"""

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
