#!/usr/bin/python3
"""The browser game in Debian's headless Chromium (through chromedriver), against the reference server.

Each journey test plays single-player journeys of tools/scenarios/ (unchanged) in the page the game server
serves under /play/, and the same journeys in the desktop host, each against a fresh server of its own; the
scene dumps of both (the journeys' own and the scene each run ends on) must be the same, byte for byte.
The page's screenshots go to the build's screenshot folder as web-*.png. The other tests check the page's
host against the host contract, that a reload keeps the player, and what the server's books show.

  web_journeys_test.py --server … --host … --page … [unittest arguments, e.g. WebJourneys.test_first_session]
"""
import argparse
import base64
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Fixed for both hosts, so that their games draw the same numbers and read the same clock.
SEED = 20260
CLOCK = 1798000000
PAGE_SECONDS = 240  # a page's run is bounded; its own waits are far shorter
HOST_SECONDS = 240

args = None  # the command line, read in main


class Server:
    """A reference server on a free 127.0.0.1 port, with its own database, serving the page."""

    def __init__(self, work, name):
        self.db = os.path.join(work, f"{name}.sqlite")
        self.log = open(os.path.join(work, f"{name}-server.log"), "w+", encoding="utf-8")
        self.process = subprocess.Popen(
            [args.server, "--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:0", "--db", self.db,
             "--config", args.settings, "--stores", args.stores, "--web", args.page,
             # One event loop and one seed: both hosts' servers decide the same requests alike.
             "--threads", "1", "--random-seed", str(SEED)],
            stderr=subprocess.PIPE, text=True)
        self.port = None
        deadline = time.monotonic() + 15
        while self.port is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            self.log.write(line)
            if "listening on" in line:
                self.port = int(line.rsplit(":", 1)[1])
        if self.port is None:
            raise RuntimeError("the server did not start listening")

    def admin(self, *command):
        subprocess.run([args.server, "admin", "--db", self.db, "--config", args.settings, *command],
                       check=True, capture_output=True, timeout=30)

    def rows(self, sql):
        with sqlite3.connect(self.db, timeout=10) as db:
            return db.execute(sql).fetchall()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def browser(work):
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    flags = ["--headless=new", "--disable-dev-shm-usage", "--window-size=1400,900", "--mute-audio",
             "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + os.path.join(work, "chromium")]
    if os.geteuid() == 0:  # Chromium refuses to start its sandbox as root
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(args.chromedriver), options=options)


def query(scripts, target="0", extra=(), profile="player"):
    parts = [f"script={name}" for name in scripts] + [
        f"profile={profile}", "language=en", f"client-target={target}", "google-play-id=e2e-player", f"seed={SEED}",
        f"clock={CLOCK}"] + list(extra)
    if target != "0":  # only the free Google Play edition waits for the Mojise check (login.txt)
        parts.append("let=mojise_wait=0.02")
    return "&".join(parts)


class PageRun:
    """What a scenario run in the page left: its status, outputs and log."""

    def __init__(self, page):
        self.status = page["status"]
        self.failure = page.get("failure")
        self.outputs = page.get("outputs") or {}
        self.lines = page.get("lines") or []
        self.page = page

    def text(self, name):
        return self.outputs[name]["text"]

    def log(self):
        return "\n".join(self.lines[-60:]) + ("\n" + self.failure if self.failure else "")


def play_page(driver, port, address_query, seconds=PAGE_SECONDS):
    driver.get(f"http://127.0.0.1:{port}/play/?{address_query}")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        status = driver.execute_script("return window.anvilcrest && window.anvilcrest.status")
        if status not in (None, "loading", "playing"):
            break
        time.sleep(0.2)
    return PageRun(driver.execute_script("return window.anvilcrest"))


def play_host(work, port, scripts, target="0"):
    """The same journeys in the desktop host, headless; the dumps it wrote, by name, and its output."""
    work = tempfile.mkdtemp(prefix="host-", dir=work)
    shots = os.path.join(work, "host-shots")
    chain = os.path.join(work, "chain.txt")
    with open(chain, "w", encoding="utf-8") as file:
        file.write(f"seed {SEED}\nclock {CLOCK}\n")
        for name in scripts:
            file.write(f"include {os.path.join(args.journeys, name)}\n")
        file.write("dump end-of-run.json\nquit 0\n")
    command = [args.host, "--headless", "--server", f"127.0.0.1:{port}", "--profile", os.path.join(work, "host-profile"),
               "--client-target", target, "--language", "en", "--google-play-id", "e2e-player", "--shots", shots,
               "--script", chain]
    if target != "0":
        command += ["--let", "mojise_wait=0.02"]
    run = subprocess.run(command, capture_output=True, text=True, timeout=HOST_SECONDS,
                         env={**os.environ, "SDL_AUDIODRIVER": "dummy"})
    dumps = {}
    for name in os.listdir(shots) if os.path.isdir(shots) else []:
        if name.endswith(".json"):
            with open(os.path.join(shots, name), encoding="utf-8") as file:
                dumps[name] = file.read()
    return run.returncode, dumps, run.stdout + run.stderr


def scene_texts(text):
    texts = []

    def walk(node):
        if isinstance(node.get("content"), str):
            texts.append(node["content"])
        for child in node.get("children", []):
            walk(child)

    walk(json.loads(text))
    return texts


class WebJourneys(unittest.TestCase):
    """Each test: a fresh browser, and fresh servers for the page and for the desktop host."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="anvil-web-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.servers = []
        self.driver = browser(self.work)
        self.addCleanup(self.driver.quit)

    def server(self, name):
        server = Server(self.work, name)
        self.servers.append(server)
        self.addCleanup(server.stop)
        return server

    def keep_shots(self, run, prefix):
        os.makedirs(args.shots, exist_ok=True)
        for name, output in run.outputs.items():
            if "png" in output:
                with open(os.path.join(args.shots, f"web-{prefix}{name}"), "wb") as file:
                    file.write(base64.b64decode(output["png"]))

    def play_both(self, scripts, target="0", prepare=lambda server: None):
        """The journeys in the page and in the desktop host; both must end well with the same scenes."""
        page_server, host_server = self.server(f"page-{target}"), self.server(f"host-{target}")
        prepare(page_server)
        prepare(host_server)
        run = play_page(self.driver, page_server.port, query(scripts, target, profile=f"player-{target}"))
        self.assertEqual(run.status, 0, run.log())
        status, dumps, output = play_host(self.work, host_server.port, scripts, target)
        self.assertEqual(status, 0, output[-4000:])
        page_dumps = {name: out["text"] for name, out in run.outputs.items() if "text" in out}
        self.assertEqual(sorted(page_dumps), sorted(dumps))
        for name, dump in dumps.items():
            self.assertEqual(page_dumps[name], dump, f"{name}: the page's scene differs from the desktop host's")
        # Native code holds no Java object after the run but the log's class, as JNI's rules have it.
        self.assertEqual(run.page["liveObjects"], 1, "JNI references were left behind")
        return run, page_server, host_server

    # Every single-player journey in one run (each new start would replay the first session): the
    # first session, the first dungeon and the next one begun, a pack of gold bought through Google
    # Play's stand-in (RSASSA-PKCS1-v1_5 SHA-1) and refunded by its notice, a receipt altered after
    # signing refused, the coupon's gold by mail, the mailbox and the rankings.
    def test_single_player_journeys(self):
        coupon = ("coupon", "--code", "ANVILWINTER2026", "--event", "Winter", "--item", "1", "--count", "25000")
        run, server, _ = self.play_both(["first-session.txt", "battle.txt", "next-dungeon.txt", "shop.txt", "refund.txt",
                                         "forged-purchase.txt", "coupon.txt", "mailbox.txt", "rankings.txt"],
                                        prepare=lambda server: server.admin(*coupon))
        self.keep_shots(run, "")
        self.assertEqual(server.rows("SELECT name, tutorial_done, cleared FROM players"), [("Ravenmoor", 1, 1)])
        self.assertEqual(server.rows("SELECT sum(delta) FROM ledger WHERE reason = 'dungeon'"), [(1500,)])
        self.assertEqual(server.rows("SELECT store, price FROM receipts"), [("google-play", 3000)])
        self.assertEqual(server.rows("SELECT delta FROM ledger WHERE reason IN ('store', 'refund') ORDER BY id"),
                         [(60000,), (-60000,)])
        self.assertEqual(server.rows("SELECT store, result FROM charge_refusals"), [("google-play", 970)])
        self.assertEqual(server.rows("SELECT delta FROM ledger WHERE reason = 'mail'"), [(25000,)])
        self.assertIn("Rank.1", scene_texts(run.text("rankings.json")))

    # The App Store's stand-in: a StoreKit 2 transaction signed as a JWS (ES256, with its certificate
    # chain) credits once, and the store's signed refund notice takes the gold back.
    def test_an_app_store_purchase_and_its_refund(self):
        run, server, _ = self.play_both(["first-session.txt", "shop.txt", "refund.txt"], target="9")
        self.keep_shots(run, "app-store-")
        self.assertEqual(server.rows("SELECT store, price FROM receipts"), [("app-store", 3000)])
        self.assertEqual(server.rows("SELECT source, coin_taken FROM refunds"), [("App Store notice", 60000)])


class WebHost(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="anvil-web-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.server = Server(self.work, "page")
        self.addCleanup(self.server.stop)
        self.driver = browser(self.work)
        self.addCleanup(self.driver.quit)

    def test_the_page_plays_every_method_of_the_host_contract(self):
        run = play_page(self.driver, self.server.port, query(["login.txt"]))
        self.assertEqual(run.status, 0, run.log())
        hosts, callbacks = set(), set()
        with open(args.contract, encoding="utf-8") as contract:
            for line in contract:
                words = line.split()
                if len(words) == 3 and words[0] in ("host", "callback"):
                    (hosts if words[0] == "host" else callbacks).add(words[1] + words[2] if words[0] == "host" else words[1])
        self.assertTrue(hosts and callbacks)
        self.assertEqual(set(run.page["hostMethods"]), hosts)
        exported = {name.removeprefix("_Java_com_quorvane_Anvilcrest_AnvilcrestActivity_")
                    for name in run.page["exports"] if "AnvilcrestActivity" in name}
        self.assertEqual(exported, callbacks)

    # The guest key and the save file live in the browser's storage: a reload is the same player.
    def test_a_reload_keeps_the_player(self):
        first = play_page(self.driver, self.server.port, query(["login.txt"]))
        self.assertEqual(first.status, 0, first.log())
        deadline = time.monotonic() + 10  # the profile is written to IndexedDB shortly after each change
        while self.driver.execute_script("return window.anvilcrest.profileSaves") == 0 and time.monotonic() < deadline:
            time.sleep(0.1)
        players = self.server.rows("SELECT id, guest_id FROM players")
        second = play_page(self.driver, self.server.port, query(["login.txt"]))
        self.assertEqual(second.status, 0, second.log())
        self.assertEqual(len(players), 1)
        self.assertEqual(self.server.rows("SELECT id, guest_id FROM players"), players,
                         "the second visit must log in as the same player")
        other = play_page(self.driver, self.server.port, query(["login.txt"], profile="other"))
        self.assertEqual(other.status, 0, other.log())
        self.assertEqual(len(self.server.rows("SELECT id FROM players")), 2, "another profile is another player")

    def test_a_scenario_that_cannot_be_read_is_refused_before_the_game_starts(self):
        run = play_page(self.driver, self.server.port, query(["login.txt"], extra=["script=no-such-journey.txt"]))
        self.assertEqual(run.status, 2, run.log())
        self.assertIn("no-such-journey.txt", run.failure)
        self.assertEqual(self.server.rows("SELECT count(*) FROM players"), [(0,)])


def main():
    global args
    parser = argparse.ArgumentParser()
    for option in ("server", "host", "page", "settings", "stores", "journeys", "contract", "shots", "chromium",
                   "chromedriver"):
        parser.add_argument("--" + option, required=True)
    args, rest = parser.parse_known_args()
    if not os.path.isfile(os.path.join(args.page, "anvilcrest.wasm")):
        print(f"no browser build in {args.page} (make web): the browser's journeys are skipped")
        return 77
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
