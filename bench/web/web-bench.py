#!/usr/bin/python3
"""The browser game's figures (bench/RESULTS.md): the frame time of the same screens in headless Chromium
(its software GPU, SwiftShader, here), the page's load time and what it downloads.

  bench/web/web-bench.py [--build build] [--page build-web/page] [--frames 300]

It starts the reference server (serving the page) on a free port, plays login.txt (the title screen) and
then first-session.txt (the main screen) in the page, times each screen's frames drawn and finished on
the canvas and the game's step alone, and reads the page's load timings and transfer sizes.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--page", default="build-web/page")
    parser.add_argument("--frames", type=int, default=300)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="anvil-web-bench-")
    server = subprocess.Popen([f"{args.build}/server/anvilcrest-server", "--listen", "127.0.0.1:0", "--admin-listen",
                               "127.0.0.1:0", "--db", f"{work}/bench.sqlite", "--config", "data/settings.json",
                               "--stores", f"{args.build}/host/store/stores.json", "--web", args.page],
                              stderr=subprocess.PIPE, text=True)
    port = None
    while port is None:
        line = server.stderr.readline()
        if not line:
            sys.exit("the server did not start")
        if "listening on" in line:
            port = int(line.rsplit(":", 1)[1])
    options = webdriver.ChromeOptions()
    for flag in ["--headless=new", "--disable-dev-shm-usage", "--mute-audio", "--window-size=1400,900",
                 f"--user-data-dir={work}/chromium"] + (["--no-sandbox"] if os.geteuid() == 0 else []):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        rows = []
        for screen, scripts in (("title", ["login.txt"]), ("main screen", ["first-session.txt"])):
            names = "&".join(f"script={name}" for name in scripts)
            driver.get(f"http://127.0.0.1:{port}/play/?{names}&language=en&profile={len(rows)}&bench={args.frames}")
            deadline = time.monotonic() + 300
            while driver.execute_script("return window.anvilcrest.status") in ("loading", "playing"):
                if time.monotonic() > deadline:
                    sys.exit("the page did not finish")
                time.sleep(0.2)
            page = driver.execute_script("return window.anvilcrest")
            if page["status"] != 0:
                sys.exit(f"{screen}: the scenario failed: {page['lines'][-5:]}")
            bench = page["bench"]
            rows.append((screen, statistics.median(bench["drawn"]), sorted(bench["drawn"])[int(len(bench["drawn"]) * 0.9)],
                         statistics.median(bench["stepOnly"])))
        load = driver.execute_script("""
            const entries = performance.getEntriesByType("resource");
            const navigation = performance.getEntriesByType("navigation")[0];
            return { started: window.anvilcrest.started,
                     transferred: entries.reduce((sum, e) => sum + e.transferSize, navigation.transferSize),
                     decoded: entries.reduce((sum, e) => sum + e.decodedBodySize, navigation.decodedBodySize),
                     files: entries.map((e) => [e.name.replace(/.*\\/play\\//, ""), e.decodedBodySize]) };""")
    finally:
        driver.quit()
        server.terminate()
    print(f"| screen | frame drawn and finished, median | 90th percentile | the game's step alone, median |")
    print("|---|---|---|---|")
    for screen, median, p90, step in rows:
        print(f"| {screen} | {median:.2f} ms | {p90:.2f} ms | {step * 1000:.1f} µs |")
    print(f"\nthe game started {load['started']:.0f} ms after the page's navigation began (the last page of the run)")
    print(f"downloaded {load['transferred'] / 2**20:.2f} MiB ({load['decoded'] / 2**20:.2f} MiB decoded) in "
          f"{len(load['files']) + 1} files; the largest:")
    for name, size in sorted(load["files"], key=lambda f: -f[1])[:4]:
        print(f"  {name}: {size / 2**20:.2f} MiB")


if __name__ == "__main__":
    main()
