#!/usr/bin/env python3
"""Finds include cycles among the C++ files of a folder, or includes that run up its layers.

  include-cycles.py [--root DIR] [--search DIR]... FOLDER...
  include-cycles.py --layers "base platform render scene,action,core entry" FOLDER

A unit is a header and its source (X.h and X.cpp are one unit): unit A depends on unit B when a file
of A includes B's header. A cycle is a strongly connected set of two or more units; a header that
includes itself through others is one too. Quoted includes are resolved as the build resolves them:
beside the including file, then below each --search folder and the --root (the repository, where
"engine/base/Ref.h" starts). Prints each cycle with the includes that close it and exits 1, or prints
one line and exits 0 when there is none.

With --layers, the subfolders of FOLDER are layers, lowest first (folders joined by a comma are one
layer): a file may include files of its own layer and of the layers below, and every include that runs
up is printed (exit 1). Classes inside one layer may include each other. A subfolder named in no layer
is an error, so a new folder must be given its place.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def files_below(folders):
    for folder in folders:
        for directory, _, names in os.walk(folder):
            for name in sorted(names):
                if name.endswith(SOURCES):
                    yield os.path.normpath(os.path.join(directory, name))


def resolve(include, including, search):
    for base in [os.path.dirname(including), *search]:
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def unit_of(path):
    return os.path.splitext(path)[0]


def strongly_connected(graph):
    """Tarjan's algorithm, iteratively; the components of more than one unit."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    return components


def layer_of(path, folder, ranks):
    """The rank of the layer `path` belongs to, None for a file outside `folder`, or its subfolder."""
    relative = os.path.relpath(path, folder)
    if relative.startswith(".."):
        return None
    top = relative.split(os.sep)[0]
    if top == relative:  # a file of the folder itself: above every layer
        return len(ranks)
    return ranks.get(top, top)


def check_layers(folder, layers, search):
    ranks = {name: rank for rank, group in enumerate(layers.split()) for name in group.split(",")}
    upward, unplaced = [], set()
    files = list(files_below([folder]))
    for path in files:
        mine = layer_of(path, folder, ranks)
        if isinstance(mine, str):
            unplaced.add(mine)
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        for include in INCLUDE.findall(text):
            target = resolve(include, path, search)
            theirs = None if target is None else layer_of(target, folder, ranks)
            if isinstance(theirs, str):
                unplaced.add(theirs)
            elif theirs is not None and theirs > mine:
                upward.append(f"{path} includes {target}")
    for name in sorted(unplaced):
        print(f"{folder}/{name} is in no layer")
    for line in upward:
        print(f"up a layer: {line}")
    if unplaced or upward:
        return 1
    print(f"the {len(files)} files of {folder} include only their own layer and those below ({layers})")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--root", default=os.getcwd())
    parser.add_argument("--search", action="append", default=[])
    parser.add_argument("--layers")
    args = parser.parse_args()
    search = [*args.search, args.root]
    if args.layers:
        return max(check_layers(os.path.normpath(folder), args.layers, search) for folder in args.folders)

    graph, why = {}, {}
    files = list(files_below(args.folders))
    for path in files:
        unit = unit_of(path)
        graph.setdefault(unit, set())
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        for include in INCLUDE.findall(text):
            target = resolve(include, path, search)
            if target is None or target == path:
                continue
            other = unit_of(target)
            if other == unit:
                continue
            graph[unit].add(other)
            why.setdefault((unit, other), []).append(f"{path} includes {target}")

    scanned = {unit_of(path) for path in files}
    cycles = [c for c in strongly_connected(graph) if any(member in scanned for member in c)]
    if not cycles:
        print(f"no include cycle among the {len(scanned)} units of {', '.join(args.folders)}")
        return 0
    for number, cycle in enumerate(cycles, 1):
        print(f"cycle {number}: {', '.join(cycle)}")
        members = set(cycle)
        for (source, target), lines in sorted(why.items()):
            if source in members and target in members:
                for line in lines:
                    print(f"  {line}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
