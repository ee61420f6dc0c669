#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus under fuzz/corpus/: small inputs of our own."""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    with open(os.path.join(ROOT, target, name), "wb") as out:
        out.write(data)


def bmp(width, height, bits, pixels_rows, colours, compression=0, data=None):
    palette = b"".join(struct.pack("<BBBB", (i * 40) % 256, (i * 90) % 256, (255 - i * 17) % 256, 0)
                       for i in range(colours))
    if data is None:
        stride = ((width * bits + 31) // 32) * 4
        rows = []
        for row in reversed(pixels_rows):
            packed = bytearray(stride)
            for x, v in enumerate(row):
                if bits == 8:
                    packed[x] = v
                elif bits == 4:
                    packed[x // 2] |= v if x % 2 else v << 4
                else:
                    packed[x // 8] |= v << (7 - x % 8)
            rows.append(bytes(packed))
        data = b"".join(rows)
    offset = 14 + 40 + len(palette)
    return (struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 0, 0, colours, 0) +
            palette + data)


def png(width, height, depth, colour_type, rows, palette=None):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b""
    for row in rows:
        bits = "".join(format(v, "0%db" % depth) for v in row)
        bits += "0" * (-len(bits) % 8)
        raw += b"\0" + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def wide_png(width, height, colour_type, bpp):
    """A wide PNG of 8 bits a sample, each row of its own filter type, its data in IDATs of
    3000 bytes: rows read in several blocks when it is shrunk as it is read."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b""
    for y in range(height):
        raw += bytes([y % 5]) + bytes(((x // bpp) // 40 + y * 3 + (x % bpp) * 60) & 255 for x in range(width * bpp))
    data = zlib.compress(raw, 9)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    for at in range(0, len(data), 3000):
        out += chunk(b"IDAT", data[at:at + 3000])
    return out + chunk(b"IEND", b"")


def converted(target, name, pixels, width, height, arguments, prefix):
    """A picture in a format we do not write ourselves, made by ImageMagick
    from raw RGBA pixels: the seeds for the libraries' readers."""
    with tempfile.TemporaryDirectory() as scratch:
        raw = os.path.join(scratch, "in.rgba")
        with open(raw, "wb") as out:
            out.write(pixels)
        made = os.path.join(scratch, name)
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgba:" + raw] + arguments +
                       [prefix + made], check=True)
        with open(made, "rb") as picture:
            put(target, name, picture.read())


def main():
    for i, path in enumerate([b"C:\\pics\\sky.ECG", b"C:\\my.pics\\sky", b".\\sky", b"a.b.c",
                              b"C:\\pics\\a.\x95\x5cb", b"/home/u/.hidden", b"sky.", b"C:\\" + b"d" * 250 + b".ECG"]):
        put("replace_extension", "path%d" % i, b"\x00" + path)

    # The first byte picks the encoding: even code page 932, odd the locale's (UTF-8).
    for i, path in enumerate([b"/tmp/v1.\xe5\x86\x99/sky", b"\xe5\x86\x99.bmp", b"/tmp/caf\xc3\xa9.ECG"]):
        put("replace_extension", "utf8-%d" % i, b"\x01" + path)

    for i, (flags, size, w, h) in enumerate([(3, 28, 32, 20), (3, 28, 2, -2), (1, 28, 65536, 1), (0, 32, 4, 4),
                                             (7, 28, 3, 4), (3, 28, 0, 5), (1, 28, -1, 1)]):
        put("encode", "record%d" % i, struct.pack("<Biii", flags, size, w, h) + bytes(range(64)))

    # Reducer inputs: the first four bytes are width, height, colours and mode.
    put("reduce", "photo", bytes([12, 9, 255, 0]) + bytes((i * 37) % 256 for i in range(500)))
    put("reduce", "few", bytes([20, 20, 14, 1]) + bytes([10, 200, 30, 10, 200, 30, 250, 0, 0]))
    put("reduce", "ordered", bytes([30, 5, 3, 2]) + bytes(range(256)))

    if shutil.which("convert"):
        w, h = 8, 6
        rgba = b"".join(bytes([x * 30, y * 40, (x + y) * 15, 255 - x * 20]) for y in range(h) for x in range(w))
        for name, arguments, prefix in [("baseline.jpg", ["-quality", "90"], ""),
                                        ("progressive.jpg", ["-interlace", "JPEG"], ""),
                                        ("still.webp", ["-define", "webp:lossless=true"], ""),
                                        ("photo.tif", [], ""),
                                        ("bmp24.bmp", ["-alpha", "off"], "BMP3:"),
                                        ("bmp32.bmp", [], ""),
                                        ("bmp16.bmp", ["-define", "bmp:subtype=RGB565"], ""),
                                        ("rgba.png", [], "PNG32:"),
                                        ("rgb16.png", ["-depth", "16", "-alpha", "off"], "PNG48:"),
                                        ("palette.gif", ["-colors", "16"], ""),
                                        ("photo.heic", ["-quality", "60"], ""),
                                        ("photo.avif", ["-quality", "60"], "")]:
            converted("picture", name, rgba, w, h, arguments, prefix)
        with tempfile.TemporaryDirectory() as scratch:
            made = os.path.join(scratch, "anim.gif")
            subprocess.run(["convert", "-size", "5x3", "xc:red", "xc:blue", "(", "xc:green", "-colors", "4", ")",
                            "+map", "-loop", "0", made], check=True)
            with open(made, "rb") as picture:
                put("picture", "anim.gif", picture.read())

    grid = [[(x + y) % 4 for x in range(6)] for y in range(5)]
    put("picture", "bmp8.bmp", bmp(6, 5, 8, grid, 4))
    put("picture", "bmp4.bmp", bmp(6, 5, 4, grid, 16))
    put("picture", "bmp1.bmp", bmp(6, 5, 1, [[v % 2 for v in r] for r in grid], 2))
    put("picture", "topdown.bmp", bmp(6, -5, 8, list(reversed(grid)), 4))
    put("picture", "rle8.bmp", bmp(6, 2, 8, None, 4, 1, bytes([3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 6, 2, 0, 1])))
    put("picture", "rle4.bmp", bmp(6, 2, 4, None, 16, 2, bytes([6, 0x12, 0, 0, 0, 2, 1, 1, 4, 0x34, 0, 1])))
    put("picture", "palette.png", png(6, 5, 2, 3, grid, [(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)]))
    put("picture", "grey.png", png(6, 5, 4, 0, grid))
    put("picture", "rgb.png", png(2, 2, 8, 2, [[1, 2, 3, 4, 5, 6]] * 2))
    put("picture", "wide-rgb.png", wide_png(20000, 10, 2, 3))
    put("picture", "wide-rgba.png", wide_png(12000, 9, 6, 4))

    ecg = bytes([3, 4, 1, 2]) + b"CI\0\1\0\2\0\2" + b"\0" * 8 + b"EEL .ECG\0\1" + b"\0" * 6
    epl = bytes(512) + b"PI\0\1\0\x10\0\x10" + b"\0" * 8 + b"EEL .EPL\0\1" + b"\0" * 6
    put("eel_pair", "pair", bytes([round(255 * len(ecg) / (len(ecg) + len(epl)))]) + ecg + epl)
    put("eel_pair", "short", b"\x80" + ecg[:10] + epl)


if __name__ == "__main__":
    main()
