#!/usr/bin/env python3
"""Writes a synthetic web build shaped like the release's into OUT_DIR (then touches STAMP).

About 988 files and 87 MB: 942 incompressible subset fonts (".woff2" and ".woff"), eight
TrueType files, ten scripts with their source maps, a stylesheet, a 1 MB WebAssembly-like
module, a few images (one stored under seven names), and the start page. Content is
pseudo-random from a fixed seed, so every run writes the same bytes.

usage: make_synthetic_build.py OUT_DIR STAMP
"""
import os
import random
import shutil
import sys

rng = random.Random(20240607)

WORDS = ("const let var function return if else for while new this await async import export "
         "default class extends super null undefined true false typeof instanceof length push map "
         "filter reduce then catch state props render value index node element document window").split()


def tag(n=8):
    return "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") for _ in range(n))


def script_text(size):
    lines, total = [], 0
    while total < size:
        name = f"{rng.choice(WORDS)}{rng.randrange(4000)}"
        body = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(4, 14)))
        line = f"function {name}(a,b){{{body};return a.{rng.choice(WORDS)}+b*{rng.randrange(1000)};}}\n"
        lines.append(line)
        total += len(line)
    return "".join(lines)


def source_map(size):
    vlq = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    segments, total = [], 0
    while total < size:
        segment = "".join(rng.choice(vlq[:32]) for _ in range(rng.randrange(4, 8)))
        segments.append(segment)
        total += len(segment) + 1
    return '{"version":3,"sources":["src/main.tsx"],"names":[],"mappings":"' + ",".join(segments) + '"}\n'


def write(out, path, data):
    full = os.path.join(out, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def main():
    out, stamp = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    main_js, css = f"/assets/index-{tag()}.js", f"/assets/index-{tag()}.css"
    write(out, "/index.html",
          '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="UTF-8" />\n<title>Varenta</title>\n'
          f'<script type="module" crossorigin src="{main_js}"></script>\n'
          f'<link rel="stylesheet" crossorigin href="{css}">\n</head>\n<body>\n<div id="root"></div>\n</body>\n</html>\n')

    scripts = [(main_js, 3_000_000)]
    scripts += [(f"/assets/{w}.worker-{tag()}.js", 400_000) for w in ("compile", "probe", "search")]
    scripts += [(f"/assets/chunk-{tag()}.js", 250_000) for _ in range(4)]
    scripts += [(f"/assets/pdf-{tag()}.js", 1_300_000) for _ in range(2)]
    for path, size in scripts:
        write(out, path, script_text(size) + f"//# sourceMappingURL={os.path.basename(path)}.map\n")
        write(out, path + ".map", source_map(size * 13 // 10))
    write(out, css, "".join(f".c{i}{{margin:{i % 7}px;color:#{rng.randrange(1 << 24):06x}}}\n"
                            for i in range(10_000)))
    write(out, f"/assets/sqlite3-{tag()}.wasm",
          b"\0asm\x01\0\0\0" + bytes(rng.randrange(64) for _ in range(1_000_000)))

    # Subset fonts: already compressed, so random bytes; one path of exactly 66 characters.
    fonts = [f"/assets/noto-sans-latin-{i}-400-normal-{tag()}.{'woff2' if i < 726 else 'woff'}"
             for i in range(942)]
    fonts[0] = "/assets/noto-serif-devanagari-wght-normal-" + tag(66 - 48) + ".woff2"
    assert len(fonts[0]) == 66
    for i, path in enumerate(fonts):
        magic = b"wOF2" if path.endswith("woff2") else b"wOFF"
        write(out, path, magic + rng.randbytes(rng.randrange(20_000, 112_000)))
    for name in ("Yrsa-SemiBold", "Yrsa-Bold", "Martel-Bold", "Martel-ExtraBold", "Chillax-Variable",
                 "Arapey-Variable", "GajrajOne-Regular", "Fraunces-Bold"):
        write(out, f"/fonts/{name}.ttf", b"\0\x01\0\0\0" + rng.randbytes(200_000))
    write(out, "/fonts/XiangcuiDengcusong.woff2", b"wOF2" + rng.randbytes(300_000))

    jpeg = b"\xff\xd8\xff\xe0" + rng.randbytes(300_000)
    for name in ("logo-icon.png", "favicon.ico", "favicon.png", "logo-64.png", "logo-192.png", "logo-512.png",
                 "logo-source.png"):
        write(out, "/" + name, jpeg)
    png = b"\x89PNG\r\n\x1a\n" + rng.randbytes(800_000)
    write(out, "/textures/paper-light.png", png)
    write(out, "/textures/cardboard-flat.png", png)
    write(out, "/textures/paper002.jpg", b"\xff\xd8\xff\xe0" + rng.randbytes(500_000))
    for name in ("white-diamond.png", "wood.png"):
        write(out, f"/textures/{name}", b"\x89PNG\r\n\x1a\n" + rng.randbytes(300_000))
    write(out, "/apple-touch-icon.png", b"\x89PNG\r\n\x1a\n" + rng.randbytes(100_000))
    write(out, "/brand/moths/regal.svg", '<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0h1v1z"/></svg>\n')

    with open(stamp, "w") as f:
        f.write("done\n")


if __name__ == "__main__":
    main()
