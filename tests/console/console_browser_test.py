#!/usr/bin/python3
"""The operator console in a real browser (Debian's headless Chromium through chromedriver).

A new player plays the first session in a headless host and buys a pack of gold, sends a cheat's altered
receipt (refused) and buys another, which the store then refunds; an operator signs in to the console, finds
the player by the kingdom's name and mails them 1,000 gold; the player's next session lists that mail in the
mailbox and receiving it adds the gold. On the way: a player named like markup shows as text, every page is
photographed into the screenshot folder, and /metrics parses with prometheus_client's text parser.
"""
import argparse
import json
import os
import secrets
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from prometheus_client.parser import text_string_to_metric_families
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as seen
from selenium.webdriver.support.ui import Select, WebDriverWait

XSS_NAME = "<img src=x onerror=alert(1)>"
KINGDOM = "Consolia"
OPERATOR = "operator"
WAIT_SECONDS = 15

args = None  # the command line, read in main


def scene_texts(path):
    """Every label text of a host's scene dump, depth first."""
    texts = []

    def walk(node):
        if isinstance(node.get("content"), str):
            texts.append(node["content"])
        for child in node.get("children", []):
            walk(child)

    with open(path, encoding="utf-8") as dump:
        walk(json.load(dump))
    return texts


class ConsoleInABrowser(unittest.TestCase):
    """One server, one player and one browser session for the whole journey (they are the expensive part)."""

    @classmethod
    def setUpClass(cls):
        # Each piece is given back however the set-up ends (class clean-ups run even when it fails).
        cls.work = tempfile.mkdtemp(prefix="anvil-console-browser-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.db = os.path.join(cls.work, "server.sqlite")
        cls.server = subprocess.Popen(
            [args.server, "--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:0", "--db", cls.db,
             "--config", args.settings, "--stores", args.stores],
            stderr=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.stop_server)
        cls.game_port = cls.console_port = None
        deadline = time.monotonic() + WAIT_SECONDS
        while (cls.game_port is None or cls.console_port is None) and time.monotonic() < deadline:
            line = cls.server.stderr.readline()
            if not line:
                break
            if "listening on" in line:
                cls.game_port = int(line.rsplit(":", 1)[1])
            if "operator console on" in line:
                cls.console_port = int(line.rstrip().rstrip("/").rsplit(":", 1)[1])
        if cls.game_port is None or cls.console_port is None:
            raise RuntimeError("the server did not start listening")
        cls.console = f"http://127.0.0.1:{cls.console_port}"

        # The first session, then the purchases page's three kinds: a pack of gold credited, a cheat's
        # receipt refused, another pack credited and refunded by the store.
        first = os.path.join(cls.work, "first.txt")
        with open(first, "w", encoding="utf-8") as script:
            for journey in ("first-session.txt", "shop.txt", "forged-purchase.txt", "shop.txt", "refund.txt"):
                script.write(f"include {os.path.join(args.journeys, journey)}\n")
            script.write("quit 0\n")
        cls.play(first, "first")
        with sqlite3.connect(cls.db, timeout=10) as db:
            cls.player_id = db.execute("SELECT id FROM players WHERE name = ?", (KINGDOM,)).fetchone()[0]
            cls.coin = db.execute("SELECT coin FROM players WHERE id = ?", (cls.player_id,)).fetchone()[0]
            # A player whose name is markup; the game itself refuses such names, an old database may not.
            now = int(time.time())
            db.execute("INSERT INTO players (guest_id, name, created, saved) VALUES ('xss-guest', ?, ?, ?)",
                       (XSS_NAME, now, now))

        cls.password = secrets.token_urlsafe(18)
        added = subprocess.run([args.server, "admin", "--db", cls.db, "operator", "add", OPERATOR, "--role",
                                "admin"], input=cls.password + "\n", capture_output=True, text=True,
                               timeout=WAIT_SECONDS)
        if added.returncode != 0:
            raise RuntimeError("operator add failed: " + added.stderr)

        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1800", "--user-data-dir=" + os.path.join(cls.work, "chromium")):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.browser = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        cls.addClassCleanup(cls.browser.quit)
        cls.browser.set_page_load_timeout(WAIT_SECONDS)
        # A table the page is refilling may lose a row under the reader: the wait reads it again.
        cls.wait = WebDriverWait(cls.browser, WAIT_SECONDS, ignored_exceptions=[StaleElementReferenceException])

    @classmethod
    def stop_server(cls):
        if cls.server.poll() is None:
            cls.server.terminate()
            try:
                cls.server.communicate(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                cls.server.kill()
                cls.server.communicate()

    @classmethod
    def play(cls, scenario, name):
        """Plays a scenario in a headless host as the test's one player (the same profile every time)."""
        shots = os.path.join(cls.work, "shots")
        log = os.path.join(cls.work, f"host-{name}.log")
        with open(log, "w", encoding="utf-8") as output:
            status = subprocess.run(
                [args.host, "--headless", "--server", f"127.0.0.1:{cls.game_port}",
                 "--profile", os.path.join(cls.work, "profile"), "--client-target", "0", "--language", "en",
                 "--google-play-id", "console-player", "--shots", shots, "--let", "kingdom=" + KINGDOM,
                 "--script", scenario],
                stdout=output, stderr=subprocess.STDOUT, timeout=120,
                env=dict(os.environ, SDL_AUDIODRIVER="dummy")).returncode
        if status != 0:
            with open(log, encoding="utf-8") as output:
                raise AssertionError(f"the host's {name} run ended with {status}:\n" + output.read()[-4000:])
        return shots

    # Helpers

    def shot(self, page):
        os.makedirs(args.shots, exist_ok=True)
        self.browser.save_screenshot(os.path.join(args.shots, f"console-{page}.png"))

    def open_page(self, page):
        self.browser.get(f"{self.console}/#{page}")
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-" + page)))

    def status_reads(self, text):
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "status"), text))

    def fill(self, form, values):
        for name, value in values.items():
            field = self.browser.find_element(By.CSS_SELECTOR, f"#{form} [name={name}]")
            if field.tag_name == "select":
                Select(field).select_by_visible_text(value)
            else:
                field.clear()
                field.send_keys(value)
        self.browser.find_element(By.CSS_SELECTOR, f"#{form} button[type=submit]").click()

    def rows(self, table):
        return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in self.browser.find_elements(By.CSS_SELECTOR, f"#{table} tbody tr")]

    def assert_no_alert(self):
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    # The journey, in order (unittest runs the methods by name).

    def test_1_sign_in(self):
        self.browser.get(self.console + "/")
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-signin")))
        self.assertTrue(self.browser.find_element(By.ID, "nav").get_attribute("hidden"),
                        "nothing but the sign-in is shown before signing in")
        self.shot("signin")
        self.fill("signin-form", {"name": OPERATOR, "password": "not the password"})
        self.status_reads("wrong name or password")
        self.fill("signin-form", {"name": OPERATOR, "password": self.password})
        self.wait.until(seen.visibility_of_element_located((By.ID, "page-players")))
        self.assertEqual(self.browser.find_element(By.ID, "who-name").text, f"{OPERATOR} (admin)")
        cookie = self.browser.get_cookie("anvil_console")
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        self.assertIn("expiry", cookie)

    def test_2_find_the_player_the_scenario_created(self):
        self.open_page("players")
        self.fill("player-search", {"q": KINGDOM})
        self.wait.until(lambda _: [row[:2] for row in self.rows("player-list")] == [[str(self.player_id), KINGDOM]])
        self.browser.find_element(By.CSS_SELECTOR, "#player-list tbody tr").click()
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "player-title"), KINGDOM))
        self.wait.until(lambda _: self.rows("player-history"))
        reasons = [row[1] for row in self.rows("player-history")]
        self.assertIn("upgrade", reasons, "the first session's upgrade is in the history")
        self.shot("players")

    def test_3_a_name_that_is_markup_shows_as_text(self):
        self.open_page("players")
        self.fill("player-search", {"q": "<img"})
        self.wait.until(lambda _: [row[1] for row in self.rows("player-list")] == [XSS_NAME])
        self.browser.find_element(By.CSS_SELECTOR, "#player-list tbody tr").click()
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "player-title"), XSS_NAME))
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "main img"), [])
        self.assert_no_alert()
        self.shot("player-xss")

    def test_4_mail_the_player_1000_gold(self):
        self.open_page("mail")
        self.fill("mail-form", {"to": str(self.player_id), "sender": "Operator",
                                "msg": "Sorry for the outage", "item": "gold", "count": "1000"})
        self.status_reads("mail sent to 1 player(s)")
        self.shot("mail")

    def test_5_the_mailbox_lists_the_mail_and_receiving_it_adds_the_gold(self):
        shots = self.play(os.path.join(args.scenarios, "returning-player-mailbox.txt"), "returning")
        mailbox = scene_texts(os.path.join(shots, "mailbox.json"))
        self.assertIn("Sorry for the outage", mailbox)
        self.assertIn("1,000G ", mailbox)
        self.assertIn(f"{self.coin + 1000:,}", scene_texts(os.path.join(shots, "main.json")))
        with sqlite3.connect(self.db, timeout=10) as db:
            coin = db.execute("SELECT coin FROM players WHERE id = ?", (self.player_id,)).fetchone()[0]
            received = db.execute("SELECT count(*) FROM mail WHERE player_id = ? AND received = 1",
                                  (self.player_id,)).fetchone()[0]
        self.assertEqual(coin, self.coin + 1000)
        self.assertEqual(received, 1)

    def test_6_every_other_page(self):
        self.open_page("purchases")
        # Newest first, but the three may share a second: compared in any order.
        self.wait.until(lambda _: sorted(row[1:5] for row in self.rows("purchase-list")) ==
                        sorted([[str(self.player_id), "3000", "credited", "100"],
                                [str(self.player_id), "3000", "refused: the receipt proves no purchase", "970"],
                                [str(self.player_id), "3000", "refunded", "100"]]))
        by_state = {row[3]: row for row in self.rows("purchase-list")}
        self.assertEqual(by_state["refused: the receipt proves no purchase"][5],
                         "the signature does not verify under the app's licence key")
        self.assertRegex(by_state["refunded"][5], r"^refunded .* \(Google Play notice\): 60,000 gold taken back$")
        self.assertEqual({row[6] for row in by_state.values()}, {"google-play"})
        self.shot("purchases")

        self.open_page("coupons")
        self.fill("coupon-form", {"code": "CONSOLE2026WINTER", "event": "Winter", "item": "battle tickets",
                                  "count": "3", "days": "14", "max_uses": "100"})
        self.status_reads("coupon CONSOLE2026WINTER created")
        self.wait.until(lambda _: any(row[0] == "CONSOLE2026WINTER" for row in self.rows("coupon-list")))
        self.assertEqual(next(r for r in self.rows("coupon-list") if r[0] == "CONSOLE2026WINTER")[4], "0 of 100")
        self.shot("coupons")

        self.open_page("notice")
        notice = "Maintenance tonight.\n" + XSS_NAME
        field = self.browser.find_element(By.CSS_SELECTOR, "#notice-form [name=msg]")
        field.clear()
        field.send_keys(notice)
        self.assertEqual(self.browser.find_element(By.ID, "preview-en").text, notice)
        self.browser.find_element(By.CSS_SELECTOR, "#notice-form button[type=submit]").click()
        self.status_reads("notice published")
        self.assert_no_alert()
        self.shot("notice")

        self.open_page("figures")
        self.wait.until(seen.text_to_be_present_in_element((By.ID, "figures-summary"), "open connections"))
        self.wait.until(lambda _: any(row[0] == "/userinfo.php" for row in self.rows("latency-list")))
        # The chart redraws itself from the samples it takes: requests the game answers now show as a rate.
        chart = lambda: self.browser.execute_script("return document.getElementById('chart-rate').toDataURL()")
        quiet = chart()
        taken = lambda: self.browser.execute_script("return samples.length")
        before = taken()
        for _ in range(40):
            urllib.request.urlopen(urllib.request.Request(
                f"http://127.0.0.1:{self.game_port}/ancrx_service/upgrade.php", data=b"useridx=1"),
                timeout=WAIT_SECONDS).read()
        self.wait.until(lambda _: chart() != quiet)
        self.wait.until(lambda _: taken() >= before + 3)  # the rate is a line, not a single point
        self.wait.until(lambda _: any(row[:2] == ["/upgrade.php", "902"] for row in self.rows("latency-list")))
        self.shot("figures")

        self.open_page("audit")
        self.wait.until(lambda _: self.rows("audit-list"))
        actions = [row[2] for row in self.rows("audit-list")]
        for action in ("sign-in refused", "sign-in", "mail", "coupon", "notice"):
            self.assertIn(action, actions)
        self.shot("audit")

        severe = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"
                  and "401" not in entry["message"]]  # the page's own check whether it is signed in
        self.assertEqual(severe, [], "the page ran without errors (nor blocked scripts)")

    def test_7_metrics_parse_as_prometheus_text(self):
        with urllib.request.urlopen(self.console + "/metrics", timeout=WAIT_SECONDS) as reply:
            self.assertTrue(reply.headers["Content-Type"].startswith("text/plain; version=0.0.4"))
            text = reply.read().decode()
        families = {family.name: family for family in text_string_to_metric_families(text)}
        for name in ("anvilcrest_requests", "anvilcrest_request_seconds", "anvilcrest_open_connections",
                     "anvilcrest_database_pool_waits", "anvilcrest_purchases",
                     "anvilcrest_multiplayer_games_running"):
            self.assertIn(name, families)
        logins = [s for s in families["anvilcrest_requests"].samples
                  if s.labels.get("endpoint") == "/userinfo.php" and s.labels.get("result") == "100"]
        self.assertEqual(len(logins), 1)
        self.assertGreaterEqual(logins[0].value, 2, "both sessions logged in")
        buckets = [s for s in families["anvilcrest_request_seconds"].samples
                   if s.name.endswith("_bucket") and s.labels.get("endpoint") == "/userinfo.php"]
        self.assertEqual(buckets[-1].labels["le"], "+Inf")
        self.assertEqual(buckets[-1].value, logins[0].value)

    def test_8_the_server_never_writes_a_password(self):
        self.server.terminate()
        _, errors = self.server.communicate(timeout=WAIT_SECONDS)
        self.assertNotIn(self.password, errors)
        self.assertNotIn("not the password", errors)


def main():
    global args
    parser = argparse.ArgumentParser()
    for option in ("server", "host", "settings", "stores", "journeys", "scenarios", "shots"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, failfast=True)


if __name__ == "__main__":
    main()
