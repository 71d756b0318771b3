#!/usr/bin/env python3
"""`make bench`: runs every benchmark and prints one table.

  bench/run.py [--build DIR] [--baseline DIR] [--rounds N] [--skip-memory]

Each round runs every contestant once, in turn (ours, the baseline build when given, SFML),
so a machine that gets busier or quieter during the run moves all of them alike; the table
gives each figure's median over the rounds and its spread (min-max). --baseline names the
build folder of another checkout (say, main) to put its figures beside ours.
The server's load figures have their own script (bench/server/load.sh)."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SFML_VARIANTS = [("sprite", "image"), ("sprite", "gl"), ("vertices", "image"), ("vertices", "gl")]


def run(command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=900)
    if done.returncode != 0:
        sys.stderr.write(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr[-2000:]}\n")
        return ""
    return done.stdout


def google_benchmark(binary):
    out = run([binary, "--benchmark_format=json"])
    if not out:
        return {}
    figures = {}
    for b in json.loads(out).get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        unit = b.get("time_unit", "ns")
        figures[f"{b['name']} wall ({unit})"] = b["real_time"]
        figures[f"{b['name']} main-thread CPU ({unit})"] = b["cpu_time"]
    return figures


def bunny_race(command, env=None):
    figures, renderer = {}, ""
    for line in run(command, env).splitlines():
        words = line.split()
        if line.startswith("renderer "):
            renderer = line[len("renderer "):]
        elif words[:1] == ["frame"] and len(words) == 3:
            figures[f"sprites: frame at N = {int(words[1]):,} (ms)"] = float(words[2])
        elif words[:1] == ["cpu"] and len(words) == 3:
            figures[f"sprites: main-thread CPU at N = {int(words[1]):,} (ms)"] = float(words[2])
        elif words[:1] == ["max60"] and len(words) == 2:
            figures["sprites: largest N at 60 fps"] = float(words[1])
    return figures, renderer


def display_prefix():
    if os.environ.get("DISPLAY"):
        return []
    if shutil.which("xvfb-run"):
        return ["xvfb-run", "-a"]  # SFML makes its GL context through X
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip-memory", action="store_true")
    args = parser.parse_args()
    args.rounds = max(1, min(args.rounds, 20))

    builds = {"ours": os.path.abspath(args.build)}
    if args.baseline:
        builds["baseline"] = os.path.abspath(args.baseline)
    results = {}  # contestant -> figure -> [values]
    renderers = {}
    xvfb = display_prefix()

    def add(contestant, figures):
        for name, value in figures.items():
            results.setdefault(contestant, {}).setdefault(name, []).append(value)

    # Every contestant's part of a round, as (label, run) pairs.
    jobs = []
    for label, build in builds.items():
        def frame_benchmarks(build=build):
            figures = google_benchmark(f"{build}/bench/engine/engine_frame_bench")
            if os.path.exists(f"{build}/bench/module/herolayer_frame_bench"):
                figures.update(google_benchmark(f"{build}/bench/module/herolayer_frame_bench"))
            return figures, None
        jobs.append((label, frame_benchmarks))
        jobs.append((label, lambda build=build: bunny_race([f"{build}/bench/sprites/engine_bunnies"])))
    if xvfb is None:
        print("no display and no xvfb-run: the SFML contestants are left out", file=sys.stderr)
    else:
        for sprites, read in SFML_VARIANTS:
            command = xvfb + [f"{builds['ours']}/bench/sprites/sfml_bunnies", sprites, read]
            jobs.append((f"SFML {sprites} {read}", lambda command=command: bunny_race(command)))

    for round_number in range(args.rounds):
        print(f"round {round_number + 1} of {args.rounds} ...", file=sys.stderr)
        # Each round starts one further along, so no contestant always runs first.
        shift = round_number % len(jobs)
        for label, job in jobs[shift:] + jobs[:shift]:
            figures, renderer = job()
            if renderer is not None:
                renderers[label] = renderer
            add(label, figures)

    print_table(results, renderers)
    if not args.skip_memory:
        for label, build in builds.items():
            print(f"\nmemory ({label}), heaptrack:")
            sys.stdout.flush()
            subprocess.run(["bash", f"{ROOT}/bench/memory/memory.sh", build], cwd=ROOT, check=False,
                           timeout=1800)


def cell(values):
    if not values:
        return "-"
    middle = statistics.median(values)
    digits = 0 if middle >= 1000 else 2 if middle >= 1 else 4
    if len(values) == 1:
        return f"{middle:.{digits}f}"
    return f"{middle:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def print_table(results, renderers):
    contestants = list(results)
    for label in contestants:
        print(f"{label}: GL renderer {renderers.get(label) or '?'}")
    names = []
    for label in contestants:
        names += [n for n in results[label] if n not in names]
    width = max(len(n) for n in names) if names else 10
    print()
    print(f"{'figure (median over rounds, min-max)':<{width}}  " + "  ".join(f"{c:>26}" for c in contestants))
    for name in names:
        row = [cell(results[c].get(name, [])) for c in contestants]
        print(f"{name:<{width}}  " + "  ".join(f"{r:>26}" for r in row))
    ratios(results)


# Our sprite throughput against SFML's best variant (the one with the best median), paired
# round by round: each ratio compares two runs made one after the other.
def ratios(results):
    sfml = [c for c in results if c.startswith("SFML")]
    if "ours" not in results or not sfml:
        return
    print("\nsprites, ours against SFML's best variant, round by round (above 1: ours is faster):")
    for name in results["ours"]:
        if not name.startswith("sprites:") or "CPU" in name:
            continue
        higher_is_better = "largest N" in name
        candidates = [c for c in sfml if results[c].get(name)]
        if not candidates:
            continue
        pick = max if higher_is_better else min
        best = pick(candidates, key=lambda c: statistics.median(results[c][name]))
        pairs = zip(results["ours"][name], results[best][name])
        per_round = [(o / t if higher_is_better else t / o) for o, t in pairs if o and t]
        if per_round:
            print(f"  {name:<40} {cell(per_round)}   against {best}")


if __name__ == "__main__":
    main()
