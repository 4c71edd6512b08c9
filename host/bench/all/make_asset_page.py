#!/usr/bin/env python3
"""Writes the asset benchmark's page folder: the page and its script, one large compressible
script (20 MB by default) and many small ones. Same arguments, same bytes.

    make_asset_page.py PAGE_SOURCE OUT_DIR STAMP [LARGE_MB] [SMALL_COUNT]
"""
import pathlib
import random
import shutil
import sys

WORDS = ("const let function return value index chapter page reader layout glyph font line "
         "break width height offset render await async promise fetch module export import "
         "string number object array map set filter reduce length push slice text node").split()


def text(rng, size):
    parts, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + f" {rng.randint(0, 99999)};\n"
        parts.append(line)
        total += len(line)
    return "".join(parts)[:size].encode()


def main():
    source, out, stamp = map(pathlib.Path, sys.argv[1:4])
    large_mb = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    small_count = int(sys.argv[5]) if len(sys.argv) > 5 else 300
    rng = random.Random(7)
    if out.exists():
        shutil.rmtree(out)
    (out / "small").mkdir(parents=True)
    for name in ("index.html", "bench.js"):
        shutil.copy(source / name, out / name)
    (out / "large.js").write_bytes(text(rng, large_mb * 1000 * 1000))
    for i in range(small_count):
        (out / "small" / f"s{i}.js").write_bytes(text(rng, rng.randint(1000, 30000)))
    stamp.write_text(f"{large_mb} {small_count}\n")


if __name__ == "__main__":
    main()
