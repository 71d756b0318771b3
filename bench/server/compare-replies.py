#!/usr/bin/env python3
"""Sends one request sequence to two server binaries over copies of one database and prints every reply
whose status, content type, cookie presence or body differs ("nowtime" aside). Requests whose outcome is
random (a charged upgrade) are left out, so that the two databases stay alike.

    compare-replies.py OLD_BINARY NEW_BINARY data/settings.json
"""
import http.client, os, re, shutil, subprocess, sys, tempfile, time, socket
old_bin, new_bin, settings = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="anvil-compare-")
def free():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p
def start(binary, db):
    port = free()
    proc = subprocess.Popen([binary, "--listen", f"127.0.0.1:{port}", "--admin-listen", "127.0.0.1:0", "--db", db, "--config", settings, "--threads", "4"], stderr=subprocess.DEVNULL)
    for _ in range(50):
        try: socket.create_connection(("127.0.0.1", port), 0.2).close(); break
        except OSError: time.sleep(0.1)
    return proc, port
key = "".join("%%%02x" % (b ^ 167) for b in b"EMPTY")
def login(g): return f"userid=EMPTY&useridx=-1&guestid={g}&key={key}&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1"
# Seed with the old binary.
seed = f"{work}/seed.db"
proc, port = start(old_bin, seed)
c = http.client.HTTPConnection("127.0.0.1", port)
def post(conn, path, body, cookie=None, extra=None):
    h = {"Content-Type": "application/x-www-form-urlencoded"}
    if cookie: h["Cookie"] = cookie
    if extra: h.update(extra)
    conn.request("POST", "/ancrx_service" + path, body, h); r = conn.getresponse(); b = r.read()
    return r.status, r.getheader("Content-Type"), r.getheader("Set-Cookie"), b
for g in ("dev-a", "dev-b"): post(c, "/userinfo.php", login(g))
post(c, "/buyequip.php", "useridx=1&guestidx=dev-a&type=0")
proc.terminate(); proc.wait()
subprocess.run([old_bin, "admin", "--db", seed, "mail", "--to", "1", "--sender", "Op", "--msg", "gold", "--item", "1", "--count", "5000"], check=True, stdout=subprocess.DEVNULL)
subprocess.run([old_bin, "admin", "--db", seed, "notice", "--msg", "hello", "--msgkr", "hi"], check=True, stdout=subprocess.DEVNULL)
subprocess.run([old_bin, "admin", "--db", seed, "coupon", "--code", "SPRING2027GIFT", "--event", "spring", "--item", "3", "--count", "7", "--max-uses", "5"], check=True, stdout=subprocess.DEVNULL)
for name in ("old", "new"): shutil.copy(seed, f"{work}/{name}.db")
servers = {n: start(b, f"{work}/{n}.db") for n, b in (("old", old_bin), ("new", new_bin))}
big = "a" * 9000
seq = [
 ("/userinfo.php", login("dev-a")), ("/userinfo.php", login("dev-b")), ("/userinfo.php", "userid=EMPTY&useridx=-1&guestid=&key=x"),
 ("/userinfo.php", login("dev-a").replace("verm=1", "verm=0")),
 ("/upgrade.php", "useridx=1&guestidx=dev-a&type=3&abp=0"), ("/upgrade.php", "useridx=1&guestidx=dev-b&type=0&abp=0"),
 ("/upgrade.php", "useridx=1&guestidx=dev-a&type=zz&abp=0"),
 ("/enchant.php", "useridx=1&guestidx=dev-a&type=5&abp=0"), ("/buyequip.php", "useridx=1&guestidx=dev-a&type=0"),
 ("/buyequip.php", "useridx=2&guestidx=dev-b&type=9"),
 ("/sendpushkey2.php", "useridx=1&guestidx=dev-a&pushenabled=0&pushkey=abc"),
 ("/battle_v2.php", "useridx=1&guestidx=dev-a&type=0&dungeon=99"),
 ("/sendname.php", "useridx=1&guestidx=dev-a&name=%27%3b--"), ("/sendname.php", "useridx=1&guestidx=dev-a&name=Kingdom"),
 ("/setflag.php", "useridx=1&guestidx=dev-a&flag=2&key=2"), ("/cutscene.php", "useridx=1&guestidx=dev-a&cutscene=1"),
 ("/cutscene.php", "useridx=1&guestidx=dev-a&cutscene=..%2fx"),
 ("/ranking_simple.php", "useridx=1", "A"), ("/rankingn.php", "useridx=1&type=0", "A"), ("/rankingn.php", "useridx=1&type=9", "A"),
 ("/post_list.php", "useridx=1", "A"), ("/recv_postitem.php", "useridx=1&postidx=all", "A"), ("/recv_postitem.php", "useridx=1&postidx=999", "A"),
 ("/post_list.php", "useridx=2", "A"),
 ("/rticketbuy.php", "useridx=1&guestidx=dev-a&type=0"), ("/roulette_v3.php", "useridx=2&guestidx=dev-b"),
 ("/use_coupon.php", "useridx=1&guestidx=dev-a&coupon=NOPE"), ("/use_coupon.php", "useridx=1&guestidx=dev-a&coupon=%27"),
 ("/charge_coin_unityads.php", "useridx=1&txid=x", "A"), ("/charge_coin_mojise.php", "useridx=1", "A"),
 ("/charge_coin_global.php", "useridx=1&receipt=bad&signature=bad", "A"), ("/charge_coin.php", "useridx=2", "A"),
 ("/multiplay.php", "useridx=1&type=7", "A"), ("/multiplay.php", "useridx=1&type=200&gameid=5&itemuse=0", "A"),
 ("/use_coupon.php", "useridx=1&guestidx=dev-a&coupon=spring2027gift"), ("/use_coupon.php", "useridx=1&guestidx=dev-a&coupon=SPRING2027GIFT"),
 ("/post_list.php", "useridx=1", "A"), ("/recv_postitem.php", "useridx=1&postidx=all", "A"), ("/post_list.php", "useridx=1", "A"),
 ("/rankingn.php", "useridx=1&language=en", "A"), ("/rankingn.php", "useridx=1&language=kr", "A"), ("/ranking_simple.php", "useridx=1", "A"),
 ("/sendname.php", "useridx=2&guestidx=dev-b&name=kingdom"), ("/setflag.php", "useridx=1&guestidx=dev-a&flag=2&key=2"),
 ("/battle_v2.php", "useridx=1&guestidx=dev-a"), ("/battle_v2.php", "useridx=1&guestidx=dev-a"),
 ("/multiplay.php", "useridx=1&type=400&gameid=1", "A"), ("/multiplay.php", "useridx=1&type=120&gameid=1", "A"),
 ("/userinfo.php", login("dev-c")), ("/userinfo.php", login("dev-a")), ("/ranking_simple.php", "useridx=1", "A"),
 ("/nothing.php", "useridx=1"), ("/upgrade.php", "useridx=1&guestidx=dev-a&type=" + big + "&abp=0"),
 ("/post_list.php", "useridx=1&x=" + big, "A"),
]
conns = {n: http.client.HTTPConnection("127.0.0.1", p) for n, (_, p) in servers.items()}
cookies = {"old": None, "new": None}
norm = lambda b: re.sub(rb"nowtime%22%3a\d+|\"nowtime\":\d+", b"NOWTIME", b)
diffs = 0
for item in seq:
    path, body = item[0], item[1]
    out = {}
    for n in ("old", "new"):
        st, ct, sc, b = post(conns[n], path, body, cookies[n] if len(item) > 2 else None)
        if sc and path == "/userinfo.php" and "dev-a" in body: cookies[n] = sc.split(";")[0]
        if st >= 400: conns[n] = http.client.HTTPConnection("127.0.0.1", servers[n][1])
        out[n] = (st, ct, bool(sc), norm(b))
    same = out["old"] == out["new"]
    diffs += not same
    print(("same " if same else "DIFF ") + path, body[:50], out["new"][0], out["new"][3][:60])
    if not same:
        a, b = out["old"][3], out["new"][3]
        i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
        print("   old:", out["old"][:3], a[max(0, i - 60):i + 60]); print("   new:", out["new"][:3], b[max(0, i - 60):i + 60])
for proc, _ in servers.values(): proc.terminate(); proc.wait()
shutil.rmtree(work, ignore_errors=True)
print("differences:", diffs)
