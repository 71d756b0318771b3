-- wrk script of the load runs: real upgrades, a random piece of a random player of the file named by the
-- first argument ("INDEX GUEST_ID" lines, bench/server/players.py), or, with "logins" as the second
-- argument, those players' devices logging in again. At the end it prints "not a success N": the replies
-- that were not HTTP 200 with result 100 (a refusal is an HTTP 200 too).
--   wrk … -s bench/server/requests.lua URL -- PLAYERS_FILE [logins]
local players = {}
local logins = false
local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
local key = "%e2%ea%f7%f3%fe" -- the client's scrambling of the empty user id
local threads = {}

function setup(thread)
    table.insert(threads, thread)
end

function init(args)
    logins = args[2] == "logins"
    for line in io.lines(args[1]) do
        local id, guest = line:match("(%d+) (%S+)")
        if logins then
            players[#players + 1] = "userid=EMPTY&useridx=" .. id .. "&guestid=" .. guest .. "&key=" .. key ..
                "&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1"
        else
            players[#players + 1] = "useridx=" .. id .. "&guestidx=" .. guest
        end
    end
    math.randomseed(os.time() + tonumber(tostring(players):match("0x(%x+)") or "0", 16))
    failures = 0
end

function request()
    local body = players[math.random(#players)]
    if not logins then
        body = body .. "&type=" .. math.random(0, 9) .. "&abp=0"
    end
    return wrk.format("POST", nil, headers, body)
end

function response(status, _, body)
    if status ~= 200 or not body:find("result%22%3a100", 1, true) then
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
