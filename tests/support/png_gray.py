"""The image of a 1-bit greyscale PNG without filters, as the writer makes
them, unpacked with zlib and numpy (no imaging library), for the decoders of
the tests. Checks the signature, chunk CRCs, header and scanlines on the way."""

import struct
import zlib

import numpy


def gray_image(path):
    """A uint8 array, 0 dark and 255 light."""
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
