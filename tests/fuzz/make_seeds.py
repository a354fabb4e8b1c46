#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/.

The seeds are committed; run this again after changing a target's input
format. Formats: flags (arguments cut at NUL bytes); line_reader (bytes, with
0xFF a b c standing for a * 256 + b copies of c); qr (the text); png (side
byte, then module bits); zip (settings byte, then pieces name, content);
xlsx (pieces, one text each). A piece is a length byte L and L bytes, or 255,
a two-byte little-endian length and that many bytes."""
import os
import shutil
from pathlib import Path

HERE = Path(__file__).resolve().parent / "corpus"


def piece(b):
    if isinstance(b, str):
        b = b.encode()
    if len(b) < 255:
        return bytes([len(b)]) + b
    return bytes([255, len(b) & 255, len(b) >> 8]) + b


def run(n, c):
    return bytes([0xFF, n >> 8, n & 255]) + c.encode()


def args(*a):
    return b"\0".join(x.encode() if isinstance(x, str) else x for x in a)


SEEDS = {
    "flags": [
        args("-taskId", "12", "-input", "/data", "-qrAmount", "1000", "-prefix", "https://example.com/c/"),
        args("--taskId=0x1F", "-qrAmount=010", "-count", "-5", "-threadCount", "+500"),
        args("-h"), args("--help=yes"), args("-taskId", "1", "-help"),
        args("-Input", "x"), args("---taskId", "1"), args("-=x"), args("-"), args("--"), args(""),
        args("-taskId"), args("-taskId", "08"), args("-qrAmount", "1.5"), args("-taskId="),
        args("-threadCount", "9223372036854775808"), args("-count", "-9223372036854775808"),
        args("-count", "-0x8000000000000001"), args("-taskId", "0777777777777777777777"),
        args("word", "-taskId", "1"), args("-taskId", "1", "--", "-input", "x"),
        args("-prefix", "二维码", "-input", b"\xff\xfe\x01\"\\"), args("-count=0X"), args("-taskId=+-1"),
        args("-qrAmount= 1"), args("-qrAmount", "99999999999999999999x"), args("-count", "0x"),
    ],
    "line_reader": [
        b"a\nb\r\n\nlast\r", b"\xef\xbb\xbfx\n", b"\xef\xbb", b"\xef\xbb\xbf", b"x\ry\n\n", b"\r", b"\n\r\n",
        run(65535, "x") + b"\ny",
        run(65535, "x") + b"x\n",
        run(65535, "x"),
        run(65535, "x") + b"x",
        run(65534, "x") + b"\r\nz",
        b"\xef\xbb\xbf" + run(65535, "x") + b"\n",
        b"a\n" + run(65535, "q") + b"qq\nnever\n",
        (run(12288, "a") + b"\n") * 22 + b"tail",
        run(40000, "\n") + run(40000, "\r") + b"\n",
    ],
    "qr": [
        b"12345", b"A001", b"HELLO WORLD $%*+-./:", b"lower case", "二维码-测试".encode(), b"", b"\0",
        b"1" * 41, b"1" * 42, b"A" * 25, b"A" * 26, b"b" * 17, b"b" * 18, b"b" * 134, b"b" * 135,
        b"b" * 2953, b"b" * 2954, b"9" * 7089, b"9" * 7090, b"Z" * 4296, b"Z" * 4297,
        b"https://example.com/c/00012345",
    ],
    "png": [
        bytes([0]), bytes([20]) + bytes(range(256)) * 2, bytes([176]) + b"\xff" * 4000,
        bytes([24]) + b"\xaa\x55" * 40, bytes([100]) + b"\x00\xff\x0f" * 500,
    ],
    "zip": [
        bytes([4]) + piece("qr/1/A001.png") + piece(b"\x89PNG" * 50) + piece("qr/1/") + piece(b""),
        bytes([0x80]) + piece("二维码/测试.png") + piece("content " * 100) + piece("") + piece(""),
        bytes([0xF8]) + piece("../x") + piece(bytes(range(256)) * 4) + piece(b"a\0b") + piece(b"\xff"),
        bytes([0x15]) + piece("x" * 300) + piece(b"z" * 3000),
    ],
    "xlsx": [
        b"".join(piece(t) for t in ["dup", "AB_x0041_", "dup", "<&>", "二维码", "\x01ctl", ""]),
        b"".join(piece(t) for t in [" lead", "trail\t", "\r\n", b"\xff\xfe", "\ufffe", "_x005F_", "a\rb"]),
        b"".join(piece(t) for t in ["_x", "_xD800_", "x_x0041_x_", "&amp;", "\"'", b"\xed\xa0\x80", b"\xf4\x90\x80\x80"]),
        piece("P" * 1000) + piece(""),
    ],
}


def main():
    for target, seeds in SEEDS.items():
        d = HERE / target
        shutil.rmtree(d, ignore_errors=True)
        d.mkdir(parents=True)
        for i, s in enumerate(seeds):
            (d / f"seed{i:02d}").write_bytes(s)


if __name__ == "__main__":
    main()
