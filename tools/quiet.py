#!/usr/bin/env python3
"""Quiet output for `make test` and the scripts it runs: what succeeded is one line, what failed in full.

  quiet.py build STEP -- COMMAND...
                                 runs a configure or build command and lets through what is not routine
                                 progress (warnings, errors, anything unexpected); every minute without
                                 output it says how far it is, and at the end how STEP went
  quiet.py ctest DIR -- ARGS...  runs `ctest ARGS` in DIR and prints one line per test program as its last
                                 test ends, each failed test with its whole output as soon as it ends, and
                                 one summary line; the exit status is ctest's

With VERBOSE=1 in the environment both run the command as it is and print everything it prints.
"""
import json
import os
import re
import subprocess
import sys
import threading
import time

HEARTBEAT_SECONDS = 60

# The routine lines of CMake's configure step and of its makefiles.
ROUTINE = re.compile(
    r"^(\[ *\d+%\] |-- |g?make(\[\d+\])?: (Entering|Leaving) directory|"
    r"Consolidate compiler generated dependencies|Scanning dependencies of target|"
    r"Dependee .* is newer than depender|Clearing dependencies in)"
)
PROGRESS = re.compile(r"^\[ *(\d+)%\]")


def verbose():
    return os.environ.get("VERBOSE", "") not in ("", "0")


class Heartbeat:
    """Calls `say` whenever `quiet_for` seconds passed since the last output."""

    def __init__(self, say):
        self._say = say
        self._last = time.monotonic()
        self._lock = threading.Lock()
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def touched(self):
        with self._lock:
            self._last = time.monotonic()

    def _run(self):
        while not self._done.wait(5):
            with self._lock:
                due = time.monotonic() - self._last >= HEARTBEAT_SECONDS
                if due:
                    self._last = time.monotonic()
            if due:
                self._say()

    def stop(self):
        self._done.set()
        self._thread.join()


def emit(line):
    sys.stdout.write(line if line.endswith("\n") else line + "\n")
    sys.stdout.flush()


def run_build(step, command):
    if verbose():
        return subprocess.call(command)
    started = time.monotonic()
    percent = [None]

    def still_running():
        far = f", {percent[0]} %" if percent[0] is not None else ""
        emit(f"  ... {step} still running ({time.monotonic() - started:.0f} s{far})")

    beat = Heartbeat(still_running)
    quiet_env = {k: v for k, v in os.environ.items() if k != "VERBOSE"}  # set at all, it makes cmake verbose
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=quiet_env,
                               text=True, errors="replace", bufsize=1)
    for line in process.stdout:
        progress = PROGRESS.match(line)
        if progress:
            percent[0] = progress.group(1)
        if ROUTINE.match(line) or line.startswith("Built target ") or not line.strip():
            continue
        emit(line)
        beat.touched()
    status = process.wait()
    beat.stop()
    emit(f"{step}: {'done' if status == 0 else f'FAILED (exit status {status})'} "
         f"({time.monotonic() - started:.0f} s)")
    return status


STATUS_LINE = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+) \.*\s*(\*\*\*)?(.*?)\s+([\d.]+) sec\s*$")
START_LINE = re.compile(r"^\s*Start\s+\d+: (\S+)")
SUMMARY_LINE = re.compile(r"^\d+% tests passed|^Total Test time|^The following tests|^Errors while running CTest")


SELECTION = ("-R", "-E", "-L", "-LE", "-I", "--tests-regex", "--exclude-regex", "--label-regex",
             "--label-exclude", "--tests-information")


def list_tests(directory, args):
    """The test programs: a test gtest_discover_tests made belongs to its executable, any other is one."""
    options = []
    for i, arg in enumerate(args):
        if arg in SELECTION and i + 1 < len(args):
            options += [arg, args[i + 1]]
        elif arg.startswith(tuple(option + "=" for option in SELECTION)):
            options.append(arg)
    listing = subprocess.run(["ctest", "--show-only=json-v1", *options], cwd=directory,
                             capture_output=True, text=True)
    groups = {}
    if listing.returncode != 0:
        return groups
    for test in json.loads(listing.stdout).get("tests", []):
        command = test.get("command") or []
        discovered = "--gtest_also_run_disabled_tests" in command
        # The program is the word before its --gtest_filter (an emulator's words may come first).
        program = next((command[i - 1] for i, word in enumerate(command) if i and word.startswith("--gtest_filter")),
                       command[0] if command else "")
        groups[test["name"]] = os.path.basename(program) if discovered else test["name"]
    return groups


def run_ctest(directory, args):
    command = ["ctest", *args]
    if verbose():
        return subprocess.call(command, cwd=directory)
    program_of = list_tests(directory, args)
    remaining = {}
    for program in program_of.values():
        remaining[program] = remaining.get(program, 0) + 1
    totals = {p: {"passed": 0, "skipped": 0, "failed": 0, "seconds": 0.0} for p in remaining}
    started = time.monotonic()
    failed_names = []

    started_programs = set()  # programs with a test that has started

    def still_running():
        waiting = [p for p, n in remaining.items() if n > 0 and p in started_programs]
        shown = ", ".join(waiting[:4]) + (f" and {len(waiting) - 4} more" if len(waiting) > 4 else "")
        emit(f"  ... {time.monotonic() - started:.0f} s, still running: {shown}")

    beat = Heartbeat(still_running)
    process = subprocess.Popen(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, errors="replace", bufsize=1)
    failure = None  # the failed test whose output follows its status line: name, heading, lines, program

    def finish_failure():
        if failure is None:
            return
        lines = failure["lines"]
        while lines and not lines[-1].strip():
            lines.pop()
        emit(failure["heading"])
        for text in lines:
            emit("    " + text)
        if failure["program_done"]:
            emit(program_line(failure["program"], totals[failure["program"]]))
        beat.touched()

    for line in process.stdout:
        start = START_LINE.match(line)
        if start:
            started_programs.add(program_of.get(start.group(1), start.group(1)))
        status = STATUS_LINE.match(line)
        if status:
            finish_failure()
            failure = None
            _, name, _, outcome, seconds = status.groups()
            program = program_of.get(name, name)
            if program not in totals:
                totals[program] = {"passed": 0, "skipped": 0, "failed": 0, "seconds": 0.0}
                remaining[program] = 1
            counts = totals[program]
            counts["seconds"] += float(seconds)
            remaining[program] -= 1
            if outcome == "Passed":
                counts["passed"] += 1
            elif "Skipped" in outcome or "Disabled" in outcome:
                counts["skipped"] += 1
            else:
                counts["failed"] += 1
                failed_names.append(name)
                failure = {"heading": f"FAILED {name} ({outcome.strip()}, {seconds} s) in {program}:",
                           "lines": [], "program": program, "program_done": remaining[program] == 0}
                continue
            if remaining[program] == 0:
                emit(program_line(program, counts))
                beat.touched()
            continue
        if failure is not None and not SUMMARY_LINE.match(line) and not START_LINE.match(line):
            failure["lines"].append(line.rstrip("\n"))
            continue
        finish_failure()
        failure = None
        if line.startswith(("CMake Error", "Unable to find", "No tests were found")) or "Could not find" in line:
            emit(line)
    finish_failure()
    status = process.wait()
    beat.stop()
    # Programs whose tests did not all report (a crash of ctest itself, an interrupted run).
    for program, left in remaining.items():
        if 0 < left < sum(1 for p in program_of.values() if p == program):
            emit(program_line(program, totals[program]) + f", {left} not run")
    passed = sum(t["passed"] for t in totals.values())
    skipped = sum(t["skipped"] for t in totals.values())
    count = sum(t["passed"] + t["skipped"] + t["failed"] for t in totals.values())
    emit(f"{count} tests in {len(totals)} programs: {passed} passed, {skipped} skipped, "
         f"{len(failed_names)} failed ({time.monotonic() - started:.0f} s)")
    for name in failed_names:
        emit(f"  failed: {name}")
    return status


def program_line(program, counts):
    word = "ok  " if counts["failed"] == 0 else "FAIL"
    tests = counts["passed"] + counts["skipped"] + counts["failed"]
    extra = []
    if counts["skipped"]:
        extra.append(f"{counts['skipped']} skipped")
    if counts["failed"]:
        extra.append(f"{counts['failed']} failed")
    detail = f" ({', '.join(extra)})" if extra else ""
    return f"{word} {program:<40} {tests:4d} test{'s' if tests != 1 else ' '}{detail:<22} {counts['seconds']:7.1f} s"


def main(argv):
    if len(argv) >= 4 and argv[1] == "build" and argv[3] == "--":
        return run_build(argv[2], argv[4:])
    if len(argv) >= 4 and argv[1] == "ctest" and argv[3] == "--":
        return run_ctest(argv[2], argv[4:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
