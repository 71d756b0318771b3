-- wrk script of the load runs: requests of one kind, each for a random player of the file named by the
-- first argument ("INDEX GUEST_ID SESSION_COOKIE" lines, bench/server/players.py). The second argument
-- names the kind (the URL given to wrk must be its endpoint):
--   upgrade (the default)  /upgrade.php: a random piece, no protection
--   logins                 /userinfo.php: the player's device logging in again
--   summary                /ranking_simple.php: the main screen's two ranks
--   board                  /rankingn.php: the rankings popup
--   mail                   /post_list.php: the mailbox
--   battle                 /battle_v2.php: a dungeon fight started or continued
-- At the end it prints "not a success N": the replies that were not HTTP 200 with result 100 (a refusal
-- is an HTTP 200 too).
--   wrk … -s bench/server/requests.lua URL -- PLAYERS_FILE [KIND]
local players = {}
local kind = "upgrade"
local key = "%e2%ea%f7%f3%fe" -- the client's scrambling of the empty user id
local threads = {}

function setup(thread)
    table.insert(threads, thread)
end

local bodies = {
    upgrade = function(id, guest) return "useridx=" .. id .. "&guestidx=" .. guest end,
    logins = function(id, guest)
        return "userid=EMPTY&useridx=" .. id .. "&guestid=" .. guest .. "&key=" .. key ..
            "&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1"
    end,
    summary = function(id) return "useridx=" .. id end,
    board = function(id) return "useridx=" .. id .. "&language=en" end,
    mail = function(id) return "useridx=" .. id end,
    battle = function(id, guest) return "useridx=" .. id .. "&guestidx=" .. guest end,
}

function init(args)
    kind = args[2] or "upgrade"
    for line in io.lines(args[1]) do
        local id, guest, cookie = line:match("(%d+) (%S+) ?(%S*)")
        players[#players + 1] = {
            body = bodies[kind](id, guest),
            headers = {["Content-Type"] = "application/x-www-form-urlencoded", ["Cookie"] = cookie},
        }
    end
    math.randomseed(os.time() + tonumber(tostring(players):match("0x(%x+)") or "0", 16))
    failures = 0
end

function request()
    local player = players[math.random(#players)]
    local body = player.body
    if kind == "upgrade" then
        body = body .. "&type=" .. math.random(0, 9) .. "&abp=0"
    end
    return wrk.format("POST", nil, player.headers, body)
end

function response(status, _, body)
    if status ~= 200 or not (body:find("result%22%3a100", 1, true) or body:find('"result":100', 1, true)) then
        failures = failures + 1
    end
end

function done()
    local total = 0
    for _, thread in ipairs(threads) do
        total = total + thread:get("failures")
    end
    io.write("not a success ", total, "\n")
end
