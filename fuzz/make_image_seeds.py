#!/usr/bin/env python3
"""Writes the seed corpus of image_fuzzer (fuzz/corpus/image/): small PNGs of every colour type
and bit depth keyhost reads, interlaced and with transparency, and raw frames. The first byte of
an input says which reader gets the rest (see image_fuzzer.cpp). The seeds of the other still
formats (still-*: JPEG, TIFF of 8 and 16 bits, WebP, BMP) are small files keyhost render and
ffmpeg wrote, kept as they are."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "image")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, colour_type, depth, rows, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write(name, data, reader):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([reader]) + data)


os.makedirs(HERE, exist_ok=True)
w, h = 5, 3
channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
for ct, n in channels.items():
    rows = [bytes((x * 50 + y * 30 + c * 70) % 256 for x in range(w) for c in range(n)) for y in range(h)]
    extra = b""
    if ct == 3:
        rows = [bytes((x + y) % 4 for x in range(w)) for y in range(h)]
        extra = chunk(b"PLTE", bytes([0, 255, 0, 255, 0, 0, 0, 0, 255, 40, 200, 40])) + \
            chunk(b"tRNS", bytes([0, 128]))
    write("png-colour-type-%d" % ct, png(w, h, ct, 8, rows, extra=extra), 0)
rows16 = [bytes((x * 997 + y * 31 + c) % 256 for x in range(w) for c in range(8)) for y in range(h)]
write("png-rgba-16-bit", png(w, h, 6, 16, rows16), 0)
rows_i = [bytes((x * 13 + y * 7) % 256 for x in range(9) for _ in range(3)) for y in range(9)]
# Adam7: the encoder here writes the passes' rows as if the image were not interlaced, which is
# enough for a seed: the reader must refuse or decode it without harm.
write("png-interlaced", png(9, 9, 2, 8, rows_i, interlace=1), 0)
write("png-grey-with-trns", png(w, h, 0, 8, [bytes(range(y, y + w)) for y in range(h)],
                                 extra=chunk(b"tRNS", b"\x00\x01")), 0)
write("raw-4x2", bytes([4, 2]) + bytes(range(32)), 1)
write("raw-too-short", bytes([3, 3]) + bytes(range(20)), 1)
