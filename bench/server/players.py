#!/usr/bin/env python3
"""Makes the players of a load run.

    players.py HOST:PORT COUNT OUT DATABASE [PREFIX]

Registers COUNT players (guest ids PREFIX0, PREFIX1 …; "load-player-" by default) through the game server
(or balancer) at HOST:PORT, as a new device would log in, then gives each gold and ten pieces at their
first level straight in the tables, as an operator's tool would: the server sees only committed rows. DATABASE is a postgresql:// URI (reached with psql) or the
path of an SQLite file. Writes "INDEX GUEST_ID SESSION_COOKIE" lines to OUT for bench/server/requests.lua
(the cookie of each player's login here, which that player's next login ends).
"""
import http.client
import sqlite3
import subprocess
import sys

address, count, out, database = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
prefix = sys.argv[5] if len(sys.argv) > 5 else "load-player-"
host, port = address.split(":")
key = "".join("%%%02x" % (b ^ 167) for b in b"EMPTY")  # the client's scrambling of the empty user id
conn = http.client.HTTPConnection(host, int(port))
ids, cookies = [], []
for i in range(count):
    body = (f"userid=EMPTY&useridx=-1&guestid={prefix}{i}&key={key}&usertype=0&verm=1&vern=0&verb=0"
            "&pushkey=&pushenabled=1")
    conn.request("POST", "/ancrx_service/userinfo.php", body, {"Content-Type": "application/x-www-form-urlencoded"})
    response = conn.getresponse()
    reply = response.read().decode()
    ids.append(int(reply.split("useridx%22%3a", 1)[1].split("%2c", 1)[0]))
    cookies.append(response.getheader("Set-Cookie", "none=").split(";", 1)[0])

mine = f"guest_id LIKE '{prefix}%'"  # the prefix is the caller's own, never a player's
setup = [
    f"UPDATE players SET coin = 2000000000 WHERE {mine}",
    "INSERT INTO items (player_id, kind, level) SELECT p.id, k.kind, 1 FROM players p, (SELECT 0 AS kind "
    + "".join(f"UNION ALL SELECT {k} " for k in range(1, 10))
    + f") k WHERE {mine} ON CONFLICT (player_id, kind) DO UPDATE SET level = 1",
]
if database.startswith("postgres"):
    for sql in setup + ["VACUUM ANALYZE"]:
        subprocess.run(["psql", "-qX", database, "-c", sql], check=True, stdout=subprocess.DEVNULL)
else:
    with sqlite3.connect(database, timeout=10) as db:
        for sql in setup:
            db.execute(sql)
with open(out, "w") as players:
    players.writelines(f"{i} {prefix}{n} {cookies[n]}\n" for n, i in enumerate(ids))
