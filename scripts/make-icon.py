#!/usr/bin/env python3
"""Builds the application icon from its source drawing.

usage: make-icon.py SOURCE.svg OUTPUT.ico

Thirteen images: 48, 32, 24 and 16 pixels in 16 colours; the same in 256 colours; and 256
(stored as PNG), 48, 32, 24 and 16 pixels in 32-bit colour with alpha. Each size is rendered
from the drawing itself (rsvg-convert), so small sizes stay sharp; ImageMagick gives the pixels.
The PNG is written here from those pixels, with no chunk but the image's own, so that the icon
comes out byte for byte the same on every build, whatever the tools' versions write.
"""
import struct
import subprocess
import sys
import zlib

SMALL_SIZES = (48, 32, 24, 16)
PNG_SIZE = 256

# The standard 16-colour palette of Windows.
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# 256 colours: a 6x6x6 colour cube and 40 greys.
CUBE_PALETTE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)] + [
    (round(i * 255 / 39),) * 3 for i in range(40)
]


def render_png(source, size):
    return subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), source],
                          check=True, capture_output=True).stdout


def rgba_pixels(png):
    raw = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png,
                         check=True, capture_output=True).stdout
    return [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered_row(row, previous):
    """The row under whichever PNG filter leaves the smallest sum of signed bytes (libpng's rule)."""
    left = bytes(4) + row[:-4]
    up_left = bytes(4) + previous[:-4]
    candidates = [
        (0, row),
        (1, bytes((x - a) & 0xFF for x, a in zip(row, left))),
        (2, bytes((x - b) & 0xFF for x, b in zip(row, previous))),
        (3, bytes((x - (a + b) // 2) & 0xFF for x, a, b in zip(row, left, previous))),
        (4, bytes((x - paeth(a, b, c)) & 0xFF for x, a, b, c in zip(row, left, previous, up_left))),
    ]
    kind, data = min(candidates, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1]))
    return bytes((kind,)) + data


def png_image(pixels, size):
    """8-bit RGBA, not interlaced: IHDR, one IDAT, IEND."""
    raw, previous = b"", bytes(size * 4)
    for y in range(size):
        row = b"".join(bytes(p) for p in pixels[y * size:(y + 1) * size])
        raw += filtered_row(row, previous)
        previous = row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))


def row_padded(data):
    return data + b"\0" * (-len(data) % 4)


def and_mask(pixels, size, opaque):
    """1 bit a pixel, bottom-up: set where the pixel is transparent."""
    rows = []
    for y in reversed(range(size)):
        bits = bytearray((size + 7) // 8)
        for x in range(size):
            if not opaque(pixels[y * size + x]):
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(row_padded(bytes(bits)))
    return b"".join(rows)


def bitmap_header(size, bit_count, palette_size):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bit_count, 0, 0, 0, 0, palette_size, 0)


def palette_image(pixels, size, palette, bit_count):
    opaque = lambda p: p[3] >= 128
    rows = []
    for y in reversed(range(size)):
        indices = [nearest(palette, p[:3]) if opaque(p) else 0 for p in pixels[y * size:(y + 1) * size]]
        if bit_count == 4:
            data = bytes((indices[i] << 4) | (indices[i + 1] if i + 1 < size else 0) for i in range(0, size, 2))
        else:
            data = bytes(indices)
        rows.append(row_padded(data))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return bitmap_header(size, bit_count, len(palette)) + colours + b"".join(rows) + and_mask(pixels, size, opaque)


def true_colour_image(pixels, size):
    rows = []
    for y in reversed(range(size)):
        rows.append(b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in pixels[y * size:(y + 1) * size]))
    return bitmap_header(size, 32, 0) + b"".join(rows) + and_mask(pixels, size, lambda p: p[3] > 0)


def main(source, output):
    pixels = {size: rgba_pixels(render_png(source, size)) for size in SMALL_SIZES}
    images = []  # (size, colour count, bit count, data)
    for size in SMALL_SIZES:
        images.append((size, 16, 4, palette_image(pixels[size], size, VGA_PALETTE, 4)))
    for size in SMALL_SIZES:
        images.append((size, 0, 8, palette_image(pixels[size], size, CUBE_PALETTE, 8)))
    images.append((PNG_SIZE, 0, 32, png_image(rgba_pixels(render_png(source, PNG_SIZE)), PNG_SIZE)))
    for size in SMALL_SIZES:
        images.append((size, 0, 32, true_colour_image(pixels[size], size)))

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, colours, bit_count, data in images:
        dimension = 0 if size == PNG_SIZE else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, colours, 0, 1, bit_count, len(data), offset)
        blobs += data
        offset += len(data)
    with open(output, "wb") as out:
        out.write(directory + entries + blobs)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
