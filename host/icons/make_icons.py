#!/usr/bin/env python3
"""Draws the Varenta icon and writes every form of it that the build uses.

Three moths on a cream ground: a green one with orange markings at the top left, a pale
yellow one with brown spots at the right and a blue one at the bottom, each cut by the
image's edges. The picture is drawn from shapes, so each size is rendered on its own
(supersampled, every pixel opaque) rather than scaled from another.

Writes, beside this script: 32x32.png, 128x128.png, 128x128@2x.png, icon.ico (PNG images
of 16, 24, 32, 48, 64 and 256 px) and icon.icns (PNG entries); and the 32 x 32 RGBA pixels
of the default window icon as ../src/config/window_icon.cpp.

Usage: python3 make_icons.py [--preview FILE]   (FILE: the 32 px icon scaled up 16 times)
"""

import math
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
WINDOW_ICON_SOURCE = HERE.parent / "src" / "config" / "window_icon.cpp"

CREAM = (246, 238, 216)


# --- Shapes in a moth's own units: body along the y axis, head towards -y -------------------

def ellipse(cx, cy, rx, ry, angle_deg=0.0):
    a = math.radians(angle_deg)
    c, s = math.cos(a), math.sin(a)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u = dx * c + dy * s
        v = -dx * s + dy * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0
    return inside


def both_sides(shape):
    """A shape on the right of the body and its mirror image on the left."""
    return lambda x, y: shape(x, y) or shape(-x, y)


def moth(wing, edge, body, markings):
    """Paint layers (shape, colour), back to front. `markings` are (x, y, r) on the right
    wings, mirrored to the left."""
    pad = 0.07
    layers = [
        (both_sides(ellipse(0.30, 0.24, 0.33 + pad, 0.25 + pad, 28)), edge),
        (both_sides(ellipse(0.30, 0.24, 0.33, 0.25, 28)), wing),
        (both_sides(ellipse(0.44, -0.13, 0.52 + pad, 0.27 + pad, -22)), edge),
        (both_sides(ellipse(0.44, -0.13, 0.52, 0.27, -22)), wing),
    ]
    for x, y, r, colour in markings:
        layers.append((both_sides(ellipse(x, y, r, r)), colour))
    # A moth's stout, furry body and feathered antennae (broad, tapering leaves).
    layers += [
        (ellipse(0, 0.10, 0.13, 0.40), body),
        (ellipse(0, -0.21, 0.16, 0.15), body),
        (ellipse(0, -0.39, 0.10, 0.09), body),
        (both_sides(ellipse(0.17, -0.64, 0.075, 0.22, 28)), body),
    ]
    return layers


ORANGE = (238, 128, 34)
BROWN = (122, 74, 38)

MOTHS = [
    # (centre x, centre y, size, heading in degrees: 0 = head up, clockwise), in 32 px units
    {
        "place": (28.0, 14.0, 10.0, 18),
        "layers": moth(wing=(246, 228, 140), edge=(176, 140, 66), body=(112, 78, 44),
                       markings=[(0.34, -0.10, 0.08, BROWN), (0.66, -0.27, 0.08, BROWN),
                                 (0.30, 0.28, 0.08, BROWN)]),
    },
    {
        "place": (13.5, 28.5, 10.0, -8),
        "layers": moth(wing=(74, 128, 214), edge=(28, 56, 130), body=(22, 34, 78),
                       markings=[(0.56, -0.18, 0.09, (170, 204, 248))]),
    },
    {
        "place": (6.5, 6.5, 10.5, -45),
        "layers": moth(wing=(104, 168, 72), edge=(44, 96, 38), body=(58, 72, 34),
                       markings=[(0.58, -0.20, 0.12, ORANGE), (0.32, 0.28, 0.09, ORANGE)]),
    },
]


# --- Rendering ------------------------------------------------------------------------------

def render(size, samples):
    """RGBA rows, top to bottom, of the picture at `size` px with samples x samples per pixel."""
    scale = 32.0 / size
    acc = [[0, 0, 0] for _ in range(size * size)]
    offsets = [(k + 0.5) / samples for k in range(samples)]
    placed = []
    for m in MOTHS:
        cx, cy, s, heading = m["place"]
        a = math.radians(heading)
        reach = 1.05 * s  # every shape lies within this distance of the centre
        placed.append((cx, cy, s, math.cos(a), math.sin(a), reach, m["layers"]))
    for py in range(size):
        for px in range(size):
            total = acc[py * size + px]
            for oy in offsets:
                y = (py + oy) * scale
                for ox in offsets:
                    x = (px + ox) * scale
                    colour = CREAM
                    for cx, cy, s, c, sn, reach, layers in placed:
                        dx, dy = x - cx, y - cy
                        if abs(dx) > reach or abs(dy) > reach:
                            continue
                        # Into the moth's own units: undo the heading's rotation and the size.
                        u = (dx * c + dy * sn) / s
                        v = (-dx * sn + dy * c) / s
                        for inside, paint in layers:
                            if inside(u, v):
                                colour = paint
                    total[0] += colour[0]
                    total[1] += colour[1]
                    total[2] += colour[2]
    n = samples * samples
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r, g, b = acc[py * size + px]
            row += bytes((round(r / n), round(g / n), round(b / n), 255))
        rows.append(bytes(row))
    return rows


def samples_for(size):
    return 6 if size <= 64 else 3 if size <= 128 else 2


# --- File formats ---------------------------------------------------------------------------

def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """`images`: (size, PNG bytes); each is stored PNG-compressed as a 32-bit image."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + directory + data


ICNS_TYPES = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08"}


def icns(images):
    body = b"".join(ICNS_TYPES[size] + struct.pack(">I", 8 + len(image)) + image for size, image in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def window_icon_source(rows):
    pixels = b"".join(rows)
    lines = []
    for i in range(0, len(pixels), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in pixels[i:i + 16]) + ",")
    return (
        "// The default window icon: three moths on a cream ground, 32 x 32 RGBA, rows from top to\n"
        "// bottom, every pixel opaque. Written by host/icons/make_icons.py; edit the drawing there.\n"
        "#include <cstdint>\n"
        "\n"
        "#include \"config/app_context.hpp\"\n"
        "\n"
        "namespace config {\n"
        "namespace {\n"
        "\n"
        f"constexpr std::uint8_t kPixels[{len(pixels)}] = {{\n"
        + "\n".join(lines) + "\n"
        "};\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "platform::Icon default_window_icon() { return platform::Icon{kPixels, 32, 32}; }\n"
        "\n"
        "}  // namespace config\n"
    )


def main(argv):
    rendered = {}
    for size in (16, 24, 32, 48, 64, 128, 256):
        rendered[size] = render(size, samples_for(size))
    encoded = {size: png(rows) for size, rows in rendered.items()}

    (HERE / "32x32.png").write_bytes(encoded[32])
    (HERE / "128x128.png").write_bytes(encoded[128])
    (HERE / "128x128@2x.png").write_bytes(encoded[256])
    (HERE / "icon.ico").write_bytes(ico([(s, encoded[s]) for s in (16, 24, 32, 48, 64, 256)]))
    (HERE / "icon.icns").write_bytes(icns([(s, encoded[s]) for s in (16, 32, 64, 128, 256)]))
    WINDOW_ICON_SOURCE.write_text(window_icon_source(rendered[32]))

    if len(argv) == 3 and argv[1] == "--preview":
        rows = rendered[32]
        big = [b"".join(row[i:i + 4] * 16 for i in range(0, len(row), 4)) for row in rows for _ in range(16)]
        Path(argv[2]).write_bytes(png(big))


if __name__ == "__main__":
    main(sys.argv)
