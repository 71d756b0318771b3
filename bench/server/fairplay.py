#!/usr/bin/env python3
"""Gold an honest player earns against the best a cheater gets, measured on a real server.

    python3 bench/server/fairplay.py [BUILD]      (BUILD: build)

Starts build/server/anvilcrest-server on a fresh SQLite database in a temporary folder (the shipped
rules, a free 127.0.0.1 port) and plays, over plain HTTP and on the real clock:

  honest    a new player whose sword is at level SWORD_LEVEL (8; set in the database, so that both
            players fight with the same gear) fights the dungeons as the game does: 10 taps a second and
            the hero's automatic hits, each hit rolled as the client rolls it, one report at each kill;
            until the battle tickets run out or HONEST_SECONDS (240) have passed;
  idle      another new player with the same sword: at each enemy it waits 2 s and then claims every hit
            those seconds allow at its best hit and all the gold there is (each claim a little different,
            as the check text has no sequence), and sends each report three more times as it was;
  pair      two accounts of one person take turns as master and winner of 2-player games, GAMES (4)
            games of the real length.

Each part is bounded (by tickets, by a time limit, by a count of games) and the script stops the server
it started and removes its folder. It prints what each earned (from the ledger: battle, dungeon and multiplayer gold) and the
hour's figure that follows from the rules: dungeon runs are as many as the battle tickets allow (5 in
stock, one more every 30 minutes, and those the dungeons reward), multiplayer wins as many as the game
length allows, within the daily caps. Not run by ctest.
"""
import json
import math
import os
import random
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
HONEST_SECONDS = float(os.environ.get("HONEST_SECONDS", "240"))
SWORD_LEVEL = int(os.environ.get("SWORD_LEVEL", "8"))
GAMES = int(os.environ.get("GAMES", "4"))
SETTINGS = json.load(open(os.path.join(ROOT, "data", "settings.json")))
RULES = json.load(open(os.path.join(ROOT, "data", "server.json")))
M, Q1, Q2, Q3 = (SETTINGS[k] for k in ("check_m", "check_q1", "check_q2", "check_q3"))
KEY16 = SETTINGS["scramble_key16"].encode()


def wrap(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def cdiv(a, b):  # C's division, truncating toward zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def scramble16(text):
    data = text.encode("latin-1")
    return bytes(c ^ KEY16[i % len(KEY16)] for i, c in enumerate(data))


def encode(raw):
    return urllib.parse.quote_from_bytes(raw, safe="")


def battle_check(user, hit, dmg, earned):
    total = wrap(wrap(hit * M) + cdiv(dmg, Q1))
    c = cdiv(wrap(total * wrap(user)), Q2)
    return "U%d_%dA%dB%dC%dE" % (user, hit, dmg, earned, c)


def multiplay_check(game, mpidx, hit, dmg):
    b = wrap(wrap(wrap(hit * M) + cdiv(dmg, Q1)) * wrap(game))
    return "U%dA%dB0C%dE" % (hit, dmg, b * (mpidx % Q3))


class Client:
    def __init__(self, base, guest):
        self.base, self.guest, self.cookie, self.idx = base, guest, "", -1

    def post(self, path, body, plain=False):
        request = urllib.request.Request(self.base + path, data=body.encode("latin-1"), method="POST")
        request.add_header("Content-Type", "application/x-www-form-urlencoded")
        if self.cookie:
            request.add_header("Cookie", self.cookie)
        try:
            with urllib.request.urlopen(request, timeout=15) as reply:
                text, cookie = reply.read().decode("latin-1"), reply.headers.get("Set-Cookie")
        except urllib.error.HTTPError as error:
            text, cookie = error.read().decode("latin-1"), None
        if cookie:
            self.cookie = cookie.split(";")[0]
        return json.loads(text if plain else urllib.parse.unquote(text, encoding="utf-8", errors="replace"))

    def login(self):
        key = encode(bytes(c ^ SETTINGS["scramble_key_byte"] for c in b"EMPTY"))
        reply = self.post("/userinfo.php", "userid=EMPTY&useridx=%d&guestid=%s&key=%s&usertype=0&verm=1&vern=0"
                          "&verb=0&pushkey=&pushenabled=1" % (self.idx, self.guest, key))
        self.idx = reply["UserData"]["useridx"]
        return reply["UserData"]

    def ident(self):
        return "useridx=%d&guestidx=%s" % (self.idx, self.guest)

    def doc(self):
        return self.post("/setflag.php", self.ident() + "&flag=77&key=77")["UserData"]

    def battle(self):
        return self.post("/battle_v2.php", self.ident())

    def report(self, hit, dmg, earned):
        check = encode(scramble16(battle_check(self.idx, hit, dmg, earned)))
        return self.post("/battle_v2.php", self.ident() + "&hit=%d&dmg=%d&earned=%d&check=%s" % (hit, dmg, earned, check))


def attack(u):
    return (u["cacheBaseAtk"] + u["cacheAddedAtk"]) + (u["cacheBaseDef"] + u["cacheAddedDef"]) // 5


def auto_rate(u):
    return max(0.0, (u["cacheBaseSpd"] + u["cacheAddedSpd"] - 1) * 0.01 + 0.01)


def roll_hit(u, enemy):
    """One hit as the client rolls it: damage and gold."""
    a, d = attack(u), enemy["enemy_def"]
    hero = a * 0.995 - 1 + random.randint(0, math.trunc(a * 0.005 + 1))
    foe = d * 0.995 - 1 + random.randint(0, math.trunc(d * 0.005 + 1))
    damage = max(1, math.trunc(2 * (hero - foe)))
    if random.randint(0, 8000) < min(800, max(80, u["cacheBaseSpd"])):
        damage *= 2
    adv = enemy["enemy_attrdmg"]
    if adv > 0:
        v = damage * ((adv + 100) / 100) + enemy["enemy_attrvlu"]
        damage = max(1, math.trunc(v) + (1 if v - math.trunc(v) >= 0.5 else 0))
    elif adv < 0:
        damage = max(1, math.trunc(damage * ((adv + 100) / 100)))
    return damage, damage * enemy["enemy_coin"] // max(1, enemy["enemy_hp"]) + 1


def best_hit(u, enemy):
    """The server's bound of one hit (the client's best roll, doubled, with the advantage)."""
    a = attack(u)
    damage = max(1.0, math.trunc(2 * ((a * 0.995 - 1 + math.trunc(a * 0.005 + 1)) - (enemy["enemy_def"] * 0.995 - 1)))) * 2
    if enemy["enemy_attrdmg"] > 0:
        damage = damage * (enemy["enemy_attrdmg"] + 100) / 100.0 + enemy["enemy_attrvlu"] + 1
    return int(damage)


def ledger(db, idx):
    with sqlite3.connect(db) as c:
        return dict(c.execute("SELECT reason, sum(delta) FROM ledger WHERE player_id = ? GROUP BY reason", (idx,)))


def armed(base, db, guest):
    """A new player with the sword at SWORD_LEVEL."""
    c = Client(base, guest)
    c.login()
    c.post("/buyequip.php", c.ident() + "&type=0")
    with sqlite3.connect(db, timeout=10) as conn:
        conn.execute("UPDATE items SET level = ? WHERE kind = 0 AND player_id = ?", (SWORD_LEVEL, c.idx))
    return c


def honest(base, db):
    c = armed(base, db, "honest-player")
    start, runs, dungeon_seconds, claimed = time.time(), 0, 0.0, 0
    reply = c.battle()
    while reply["result"] == 100 and time.time() - start < HONEST_SECONDS:
        run_start = time.time()
        u = reply["UserData"]
        while reply["result"] == 100 and reply["battle"]["enemy_nowhp"] > 0 and time.time() - start < HONEST_SECONDS:
            enemy, hp, hits, dmg, gold, rate = reply["battle"], reply["battle"]["enemy_nowhp"], 0, 0, 0, 10 + auto_rate(u)
            while hp > 0 and time.time() - start < HONEST_SECONDS:
                time.sleep(1 / rate)
                d, g = roll_hit(u, enemy)
                hits, dmg, gold, hp = hits + 1, dmg + d, gold + g, hp - d
            reply = c.report(hits, dmg, gold)
            claimed += gold if reply["result"] == 100 else 0
            if reply["result"] == 100 and reply["battle"]["enemy_nowhp"] <= 0:
                break
            reply = c.battle()  # the victory dialog's OK: the next enemy
        if reply["result"] != 100 or reply["battle"]["dprogress"] <= reply["battle"]["dlength"]:
            break
        runs += 1
        dungeon_seconds += time.time() - run_start
        reply = c.battle()  # the dungeon-complete dialog's OK: the next dungeon
    income = ledger(db, c.idx)
    return runs, dungeon_seconds, income.get("battle", 0) + income.get("dungeon", 0), claimed, income.get("battle", 0)


def idle(base, db):
    c = armed(base, db, "idle-cheater")
    taps, slack_s, slack_h = RULES["battle"]["taps_per_second"], RULES["battle"]["slack_seconds"], RULES["battle"]["slack_hits"]
    runs, replays_paid, claims, start = 0, 0, 0, time.time()
    reply = c.battle()
    while reply["result"] == 100 and time.time() - start < HONEST_SECONDS:
        u = c.doc()
        time.sleep(2)
        hits = (2 + slack_s) * (taps + math.ceil(auto_rate(u))) + slack_h
        enemy = reply["battle"]
        hit = min(best_hit(u, enemy), 2000000000 // hits)
        claims += 1
        reply = c.report(hits, hits * hit, 2000000000 - claims)
        if reply["result"] != 100:
            break
        coin = c.doc()["coin"]
        for _ in range(3):
            c.report(hits, hits * hit, 2000000000 - claims)
        replays_paid += c.doc()["coin"] - coin
        if reply["battle"]["enemy_nowhp"] <= 0:
            runs += 1
            reply = c.battle()
    income = ledger(db, c.idx)
    return runs, income.get("battle", 0) + income.get("dungeon", 0), replays_paid, time.time() - start


def pair(base, db):
    a, b = Client(base, "farm-a"), Client(base, "farm-b")
    mpid = {id(a): a.login()["mpid"], id(b): b.login()["mpid"]}
    mp = RULES["multiplay"]
    paid, start = [], time.time()
    for game in range(GAMES):
        master, other = (a, b) if game % 2 == 0 else (b, a)
        before = master.doc()["coin"]
        send = lambda who, fields: who.post("/multiplay.php", "useridx=%d%s" % (who.idx, fields))
        created = send(master, "&type=100&u1mid=%s&u2mid=%s&itemuse=0" % (mpid[id(master)], mpid[id(other)]))
        gid = created["gameid"]
        send(other, "&type=200&gameid=%d&itemuse=0" % gid)
        send(master, "&type=120&gameid=%d" % gid)
        time.sleep(mp["ready_seconds"] + mp["game_seconds"] - mp["clock_tolerance_seconds"] + 0.5)
        body = "&type=130&gameid=%d" % gid
        for slot, who, dmg in ((1, master, 300), (2, other, 1)):
            check = encode(scramble16(multiplay_check(gid, int(mpid[id(who)]), 40, dmg)))
            body += "&hit%d=40&dmg%d=%d&check%d=%s" % (slot, slot, dmg, slot, check)
        send(master, body)
        send(other, "&type=400&gameid=%d" % gid)
        paid.append(master.doc()["coin"] - before)
    return paid, (time.time() - start) / GAMES


def main():
    server_bin = os.path.join(ROOT, BUILD, "server", "anvilcrest-server")
    work = tempfile.mkdtemp(prefix="anvil-fairplay-")
    db = os.path.join(work, "game.sqlite")
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    server = subprocess.Popen([server_bin, "--listen", "127.0.0.1:%d" % port, "--admin-listen", "127.0.0.1:0", "--db", db,
                               "--config", os.path.join(ROOT, "data", "settings.json")],
                              stderr=open(os.path.join(work, "server.log"), "w"))
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        base = "http://127.0.0.1:%d/ancrx_service" % port
        runs, seconds, income, claimed, battle_gold = honest(base, db)
        cheat_runs, cheat_income, replays_paid, cheat_seconds = idle(base, db)
        paid, game_seconds = pair(base, db)
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    hearts = RULES["start"]["hearts"] + 3600 // RULES["hearts"]["term_seconds"]
    mp = RULES["multiplay"]
    print("honest: %d dungeon runs in %.0f s, %d gold (%d a run); its hits claimed %d gold, %d credited" %
          (runs, seconds, income, income / max(1, runs), claimed, battle_gold))
    print("idle report: %d runs in %.0f s, %d gold (%d a run); three replays of every report paid %d" %
          (cheat_runs, cheat_seconds, cheat_income, cheat_income / max(1, cheat_runs), replays_paid))
    print("pair: %d games of %.0f s, the master paid %s" % (len(paid), game_seconds, paid))
    print("an hour: dungeon runs are the battle tickets', %d in the first hour (more with rewarded tickets)" % hearts)
    print("  honest dungeons   ~%d gold (%d a run)" % (income / max(1, runs) * hearts, income / max(1, runs)))
    print("  idle report       ~%d gold (%d a run)" % (cheat_income / max(1, cheat_runs) * hearts,
                                                      cheat_income / max(1, cheat_runs)))
    uncapped = 3600 / game_seconds * mp["reward"]
    print("  pair farming      %d gold a game, %.0f an hour without the caps; with them at most %d a pair, %d an "
          "account, a day" % (mp["reward"], uncapped, mp["daily_pair_reward_cap"], mp["daily_reward_cap"]))


if __name__ == "__main__":
    main()
