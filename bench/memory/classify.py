#!/usr/bin/env python3
"""Splits a heaptrack peak-cost stack file (heaptrack_print -F FILE --flamegraph-cost-type peak)
into what a phone build of the game would hold and what only this desktop adds:

  textures      GL storage made by the engine's uploads (on a phone: the GPU's memory)
  decoded       image pixels the engine decodes and keeps in the heap
  module        every other allocation our code (engine and game module) makes itself
  libraries     what libraries allocate inside calls from our code: the software
                rasteriser's state on its first draws, fonts, image decoders
  other         the rest: the JVM, the host, start-up

Figures are each part's share of the heap at the moment of the process's peak, in MiB.
Usage: classify.py STACKS [SOURCE_ROOT]"""
import os
import re
import sys


def our_sources(root):
    names = set()
    for folder in ("engine", "Classes"):
        for _, _, files in os.walk(os.path.join(root, folder)):
            names.update(f for f in files if f.endswith(".cpp"))
    return names


def main():
    stacks, root = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "."
    ours = our_sources(root)
    upload = re.compile(r"Texture2D::(upload|replacePixels)|Renderer::createFramebuffer")
    totals = {"textures": 0, "decoded": 0, "module": 0, "libraries": 0, "other": 0}
    with open(stacks, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            frames, _, cost = line.rstrip("\n").rpartition(" ")
            if not cost.isdigit():
                continue
            frames = frames.split(";")
            own = [i for i, f in enumerate(frames) if "engine::" in f or
                   (m := re.search(r"\((\w+\.cpp)\)$", f)) and m.group(1) in ours]
            # Frames below our last one that have no symbol are a stripped library's (Mesa's).
            in_library = bool(own) and any(f.startswith("0x") for f in frames[own[-1] + 1:])
            if not own:
                kind = "other"
            elif any(upload.search(f) for f in frames):
                kind = "textures"
            elif any("decodeImage" in f for f in frames):
                kind = "decoded"
            elif in_library:
                kind = "libraries"
            else:
                kind = "module"
            totals[kind] += int(cost)
    print(" ".join(f"{k} {v / 1048576:.1f}M" for k, v in totals.items()))


if __name__ == "__main__":
    main()
