#!lua name=anvilrooms
-- The rooms' state in Redis, changed only by these functions, each of which runs alone (Redis runs one
-- function at a time), so instances never race on a room. Every instance loads the same library at start
-- (FUNCTION LOAD REPLACE). Standalone Redis only: keys are found while the functions run.
--
-- Keys (all below "anvil:"):
--   i:IID                 an instance is alive while this exists (heartbeat, a few seconds' expiry)
--   instances             set of the instances that ever beat
--   q:N                   list of the ticket ids of quick games of N players, oldest first
--   t:TID                 hash mpid, name, iid, tok, n (and room once matched)
--   r:RID                 hash size, kind (q or f), state (filling or open), owner, created
--   r:RID:s               hash mpid -> seat "state|iid|tok|since|name"; state live, dropped, gone or left
--   r:RID:o               list of the seated mpids in the order they took their seats
--   r:RID:log             stream of everything said in the room, trimmed to what a resume may still need
--   r:RID:q               hash mpid -> the number of that player's last message (a resent one is dropped)
--   p:MPID                set of what the player holds: "t:TID" or "r:RID"
--   inbox:MPID            list of the rooms the player is invited to, oldest first
--   dropped               sorted set "RID|MPID" by the time the seat's connection dropped (ms)
--   active                sorted set RID by the time of the room's last message (ms)
--   is:IID                set "RID|MPID" of the seats whose connection the instance holds
-- Channels: c:r:RID (the room's log entries as they are added), c:p:MPID (a player's notices).
-- A log entry as published: "ID\nKIND\nFROM\nSTAMP\nBODY"; kinds: m message, o open (body: the members),
-- d dropped, b back, g gone (the grace ran out), l left, c closed (body: why).

local P = 'anvil:'
local ROOM_TTL = 86400 -- a safety net: rooms are closed long before by the sweep

local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end

local function alive(iid)
  return iid ~= nil and iid ~= '' and redis.call('EXISTS', P .. 'i:' .. iid) == 1
end

local function seat_get(rid, mpid)
  local v = redis.call('HGET', P .. 'r:' .. rid .. ':s', mpid)
  if not v then
    return nil
  end
  local state, iid, tok, since, name = string.match(v, '^([^|]*)|([^|]*)|([^|]*)|([^|]*)|(.*)$')
  return {state = state, iid = iid, tok = tok, since = tonumber(since), name = name}
end

local function seat_put(rid, mpid, s)
  redis.call('HSET', P .. 'r:' .. rid .. ':s', mpid,
             s.state .. '|' .. s.iid .. '|' .. s.tok .. '|' .. s.since .. '|' .. s.name)
end

local function holds_seat(s)
  return s ~= nil and (s.state == 'live' or s.state == 'dropped')
end

-- Appends to the room's log and publishes the entry; returns its id. `keep_ms`: how far back the log must
-- reach (the grace of a dropped seat and some margin).
local function emit(rid, kind, from, body, stamp, keep_ms)
  local key = P .. 'r:' .. rid .. ':log'
  local id = redis.call('XADD', key, 'MINID', '~', tostring(now_ms() - keep_ms), '*',
                        'k', kind, 'f', from, 't', stamp, 'b', body)
  redis.call('PUBLISH', P .. 'c:r:' .. rid, id .. '\n' .. kind .. '\n' .. from .. '\n' .. stamp .. '\n' .. body)
  return id
end

local function members_json(rid)
  local members = {}
  for _, mpid in ipairs(redis.call('LRANGE', P .. 'r:' .. rid .. ':o', 0, -1)) do
    local s = seat_get(rid, mpid)
    if holds_seat(s) then
      table.insert(members, {player = mpid, name = s.name})
    end
  end
  return cjson.encode(members)
end

local function connected(rid)
  local n = 0
  for _, v in ipairs(redis.call('HVALS', P .. 'r:' .. rid .. ':s')) do
    if string.sub(v, 1, 5) == 'live|' then
      n = n + 1
    end
  end
  return n
end

local function delete_room(rid)
  for _, mpid in ipairs(redis.call('HKEYS', P .. 'r:' .. rid .. ':s')) do
    redis.call('SREM', P .. 'p:' .. mpid, 'r:' .. rid)
    redis.call('ZREM', P .. 'dropped', rid .. '|' .. mpid)
  end
  redis.call('DEL', P .. 'r:' .. rid, P .. 'r:' .. rid .. ':s', P .. 'r:' .. rid .. ':o', P .. 'r:' .. rid .. ':log',
             P .. 'r:' .. rid .. ':q')
  redis.call('ZREM', P .. 'active', rid)
end

-- Closes the room when nobody holds a seat any more; a friends' room also when its owner is gone while
-- it is still filling (nobody could start it).
local function close_if_over(rid, keep_ms)
  local room = redis.call('HMGET', P .. 'r:' .. rid, 'state', 'owner')
  local anyone = false
  for _, mpid in ipairs(redis.call('HKEYS', P .. 'r:' .. rid .. ':s')) do
    if holds_seat(seat_get(rid, mpid)) then
      anyone = true
    end
  end
  local owner = room[2] and seat_get(rid, room[2])
  if anyone and not (room[1] == 'filling' and not holds_seat(owner)) then
    return false
  end
  if anyone then
    emit(rid, 'c', '', 'owner-left', '0', keep_ms)
  end
  delete_room(rid)
  return true
end

local function holding_live(mpid, h)
  local kind, id = string.sub(h, 1, 1), string.sub(h, 3)
  if kind == 't' then
    local t = redis.call('HMGET', P .. 't:' .. id, 'iid', 'room')
    return t[1] and not t[2] and alive(t[1])
  end
  return holds_seat(seat_get(id, mpid))
end

-- What the player holds now; stale entries (a ticket of a dead instance, a room that closed) are cleared.
local function holdings(mpid)
  local key = P .. 'p:' .. mpid
  local n = 0
  for _, h in ipairs(redis.call('SMEMBERS', key)) do
    if holding_live(mpid, h) then
      n = n + 1
    else
      redis.call('SREM', key, h)
    end
  end
  return n
end

local function take_seat(rid, mpid, name, iid, tok, now)
  seat_put(rid, mpid, {state = 'live', iid = iid, tok = tok, since = now, name = name})
  redis.call('RPUSH', P .. 'r:' .. rid .. ':o', mpid)
  redis.call('SADD', P .. 'p:' .. mpid, 'r:' .. rid)
  redis.call('SADD', P .. 'is:' .. iid, rid .. '|' .. mpid)
end

local function new_room(rid, size, kind, owner, now)
  redis.call('HSET', P .. 'r:' .. rid, 'size', size, 'kind', kind, 'state', 'filling', 'owner', owner, 'created', now)
  redis.call('EXPIRE', P .. 'r:' .. rid, ROOM_TTL)
  redis.call('ZADD', P .. 'active', now, rid)
end

local function open_room(rid, keep_ms)
  redis.call('HSET', P .. 'r:' .. rid, 'state', 'open')
  for _, suffix in ipairs({':s', ':o'}) do
    redis.call('EXPIRE', P .. 'r:' .. rid .. suffix, ROOM_TTL)
  end
  local id = emit(rid, 'o', '', members_json(rid), '0', keep_ms)
  redis.call('EXPIRE', P .. 'r:' .. rid .. ':log', ROOM_TTL)
  return id
end

-- heartbeat(iid, ttl_ms)
local function heartbeat(keys, args)
  redis.call('SET', P .. 'i:' .. args[1], '1', 'PX', args[2])
  redis.call('SADD', P .. 'instances', args[1])
  return 'ok'
end

-- quick(iid, mpid, name, players, tok, tid, rid, rooms_per_player, keep_ms)
-- -> {'refused', why} | {'waiting', tid} | {'matched', rid, tid}
local function quick(keys, args)
  local iid, mpid, name, n, tok, tid, rid = args[1], args[2], args[3], tonumber(args[4]), args[5], args[6], args[7]
  local limit, keep_ms = tonumber(args[8]), tonumber(args[9])
  if holdings(mpid) >= limit then
    return {'refused', 'busy'}
  end
  redis.call('HSET', P .. 't:' .. tid, 'mpid', mpid, 'name', name, 'iid', iid, 'tok', tok, 'n', n)
  redis.call('EXPIRE', P .. 't:' .. tid, ROOM_TTL)
  redis.call('SADD', P .. 'p:' .. mpid, 't:' .. tid)
  local q = P .. 'q:' .. n
  redis.call('RPUSH', q, tid)
  local picked, seen = {}, {}
  for _, t in ipairs(redis.call('LRANGE', q, 0, -1)) do
    local tk = redis.call('HMGET', P .. 't:' .. t, 'mpid', 'iid')
    if not tk[1] or not alive(tk[2]) then
      redis.call('LREM', q, 1, t)
      redis.call('DEL', P .. 't:' .. t)
    elseif not seen[tk[1]] then
      seen[tk[1]] = true
      table.insert(picked, t)
      if #picked == n then
        break
      end
    end
  end
  if #picked < n then
    return {'waiting', tid}
  end
  local now = now_ms()
  new_room(rid, n, 'q', '', now)
  for _, t in ipairs(picked) do
    local tk = redis.call('HMGET', P .. 't:' .. t, 'mpid', 'name', 'iid', 'tok')
    redis.call('LREM', q, 1, t)
    redis.call('HSET', P .. 't:' .. t, 'room', rid)
    redis.call('PEXPIRE', P .. 't:' .. t, 60000)
    redis.call('SREM', P .. 'p:' .. tk[1], 't:' .. t)
    take_seat(rid, tk[1], tk[2], tk[3], tk[4], now)
  end
  open_room(rid, keep_ms)
  for _, t in ipairs(picked) do
    local who = redis.call('HGET', P .. 't:' .. t, 'mpid')
    redis.call('PUBLISH', P .. 'c:p:' .. who, 'matched\n' .. rid .. '\n' .. t)
  end
  return {'matched', rid, tid}
end

-- ticket(tid) -> {'matched', rid} | {'waiting'} | {'gone'}: what became of a quick game's ticket
local function ticket(keys, args)
  local t = redis.call('HMGET', P .. 't:' .. args[1], 'mpid', 'room')
  if not t[1] then
    return {'gone'}
  end
  if t[2] then
    return {'matched', t[2]}
  end
  return {'waiting'}
end

-- unqueue(tid) -> 'ok': the quick game is no longer wanted
local function unqueue(keys, args)
  local t = redis.call('HMGET', P .. 't:' .. args[1], 'mpid', 'n', 'room')
  if t[1] and not t[3] then
    redis.call('LREM', P .. 'q:' .. t[2], 1, args[1])
    redis.call('SREM', P .. 'p:' .. t[1], 't:' .. args[1])
    redis.call('DEL', P .. 't:' .. args[1])
  end
  return 'ok'
end

-- create(iid, mpid, name, players, tok, rid, rooms_per_player, invitation_ms, invitee...)
-- -> {'refused', why} | {'waiting', rid}
local function create(keys, args)
  local iid, mpid, name, n, tok, rid = args[1], args[2], args[3], tonumber(args[4]), args[5], args[6]
  local limit, invitation_ms = tonumber(args[7]), tonumber(args[8])
  if holdings(mpid) >= limit then
    return {'refused', 'busy'}
  end
  local now = now_ms()
  new_room(rid, n, 'f', mpid, now)
  take_seat(rid, mpid, name, iid, tok, now)
  redis.call('EXPIRE', P .. 'r:' .. rid .. ':s', ROOM_TTL)
  redis.call('EXPIRE', P .. 'r:' .. rid .. ':o', ROOM_TTL)
  for i = 9, #args do
    local invitee = args[i]
    if invitee ~= mpid then
      redis.call('RPUSH', P .. 'inbox:' .. invitee, rid)
      redis.call('PEXPIRE', P .. 'inbox:' .. invitee, invitation_ms)
      redis.call('PUBLISH', P .. 'c:p:' .. invitee, 'invited\n' .. rid .. '\n' .. name)
    end
  end
  return {'waiting', rid}
end

-- A room an invitation may still lead into.
local function joinable(rid, mpid)
  local room = redis.call('HMGET', P .. 'r:' .. rid, 'state', 'size')
  if room[1] ~= 'filling' then
    return false
  end
  if holds_seat(seat_get(rid, mpid)) then
    return false
  end
  return redis.call('HLEN', P .. 'r:' .. rid .. ':s') < tonumber(room[2])
end

-- invitations(mpid) -> the number of invitations that still lead into a room
local function invitations(keys, args)
  local key = P .. 'inbox:' .. args[1]
  local n = 0
  for _, rid in ipairs(redis.call('LRANGE', key, 0, -1)) do
    if joinable(rid, args[1]) then
      n = n + 1
    else
      redis.call('LREM', key, 0, rid)
    end
  end
  return n
end

-- accept(iid, mpid, name, tok, rooms_per_player, keep_ms, rid or '')
-- -> {'refused', why} | {'joined', rid, open (1 or 0)}
local function accept(keys, args)
  local iid, mpid, name, tok = args[1], args[2], args[3], args[4]
  local limit, keep_ms, wanted = tonumber(args[5]), tonumber(args[6]), args[7]
  if holdings(mpid) >= limit then
    return {'refused', 'busy'}
  end
  local key = P .. 'inbox:' .. mpid
  for _, rid in ipairs(redis.call('LRANGE', key, 0, -1)) do
    if not joinable(rid, mpid) then
      redis.call('LREM', key, 0, rid)
    elseif wanted == '' or wanted == rid then
      redis.call('LREM', key, 0, rid)
      take_seat(rid, mpid, name, iid, tok, now_ms())
      local size = tonumber(redis.call('HGET', P .. 'r:' .. rid, 'size'))
      if redis.call('HLEN', P .. 'r:' .. rid .. ':s') >= size then
        open_room(rid, keep_ms)
        return {'joined', rid, 1}
      end
      return {'joined', rid, 0}
    end
  end
  return {'refused', 'no-invitation'}
end

-- post(rid, mpid, iid, seq, stamp, body, keep_ms) -> {'ok', id} | {'dup'} | {'refused', why}
local function post(keys, args)
  local rid, mpid, iid, seq, stamp, body, keep_ms = args[1], args[2], args[3], tonumber(args[4]), args[5], args[6],
                                                    tonumber(args[7])
  local s = seat_get(rid, mpid)
  if not s or s.state ~= 'live' then
    return {'refused', 'not-in-room'}
  end
  if s.iid ~= iid then
    return {'refused', 'moved'}
  end
  if redis.call('HGET', P .. 'r:' .. rid, 'state') ~= 'open' then
    return {'refused', 'not-open'}
  end
  local last = tonumber(redis.call('HGET', P .. 'r:' .. rid .. ':q', mpid) or '0')
  if seq <= last then
    return {'dup'}
  end
  redis.call('HSET', P .. 'r:' .. rid .. ':q', mpid, seq)
  local id = emit(rid, 'm', mpid, body, stamp, keep_ms)
  redis.call('ZADD', P .. 'active', now_ms(), rid)
  return {'ok', id}
end

local function mark_dropped(rid, mpid, s, keep_ms)
  local now = now_ms()
  s.state = 'dropped'
  s.since = now
  seat_put(rid, mpid, s)
  redis.call('ZADD', P .. 'dropped', now, rid .. '|' .. mpid)
  emit(rid, 'd', mpid, tostring(connected(rid)), '0', keep_ms)
end

-- drop(rid, mpid, iid, keep_ms) -> 'ok': the seat's connection ended without a leave
local function drop(keys, args)
  local rid, mpid, iid, keep_ms = args[1], args[2], args[3], tonumber(args[4])
  local s = seat_get(rid, mpid)
  redis.call('SREM', P .. 'is:' .. iid, rid .. '|' .. mpid)
  if not s or s.state ~= 'live' or s.iid ~= iid then
    return 'ok'
  end
  if redis.call('HGET', P .. 'r:' .. rid, 'state') ~= 'open' then
    -- nothing started yet: the seat is freed at once
    s.state = 'left'
    seat_put(rid, mpid, s)
    redis.call('SREM', P .. 'p:' .. mpid, 'r:' .. rid)
    if not close_if_over(rid, keep_ms) then
      emit(rid, 'l', mpid, tostring(connected(rid)), '0', keep_ms)
    end
    return 'ok'
  end
  mark_dropped(rid, mpid, s, keep_ms)
  return 'ok'
end

-- leave(rid, mpid, keep_ms) -> 'ok'
local function leave(keys, args)
  local rid, mpid, keep_ms = args[1], args[2], tonumber(args[3])
  local s = seat_get(rid, mpid)
  if not holds_seat(s) then
    return 'ok'
  end
  redis.call('SREM', P .. 'is:' .. s.iid, rid .. '|' .. mpid)
  s.state = 'left'
  seat_put(rid, mpid, s)
  redis.call('SREM', P .. 'p:' .. mpid, 'r:' .. rid)
  redis.call('ZREM', P .. 'dropped', rid .. '|' .. mpid)
  if not close_if_over(rid, keep_ms) then
    emit(rid, 'l', mpid, tostring(connected(rid)), '0', keep_ms)
  end
  return 'ok'
end

-- resume(rid, mpid, iid, tok, keep_ms) -> {'refused', why} | {'resumed', size, last_seq, moved_from, last_entry}
--   last_entry: the log's last entry before the resume (what came before it is older than this seat's
--   new connection)
local function resume(keys, args)
  local rid, mpid, iid, tok, keep_ms = args[1], args[2], args[3], args[4], tonumber(args[5])
  local s = seat_get(rid, mpid)
  if not s or s.tok ~= tok then
    return {'refused', 'no-seat'}
  end
  if not holds_seat(s) then
    return {'refused', 'gone'}
  end
  local was, from = s.state, s.iid
  local newest = redis.call('XREVRANGE', P .. 'r:' .. rid .. ':log', '+', '-', 'COUNT', 1)
  local last_entry = newest[1] and newest[1][1] or ''

  redis.call('SREM', P .. 'is:' .. from, rid .. '|' .. mpid)
  redis.call('SADD', P .. 'is:' .. iid, rid .. '|' .. mpid)
  redis.call('ZREM', P .. 'dropped', rid .. '|' .. mpid)
  s.state = 'live'
  s.iid = iid
  seat_put(rid, mpid, s)
  if was == 'dropped' then
    emit(rid, 'b', mpid, tostring(connected(rid)), '0', keep_ms)
  elseif from ~= iid then
    redis.call('PUBLISH', P .. 'c:p:' .. mpid, 'moved\n' .. rid .. '\n' .. iid)
  end
  local size = redis.call('HGET', P .. 'r:' .. rid, 'size')
  local seq = redis.call('HGET', P .. 'r:' .. rid .. ':q', mpid) or '0'
  return {'resumed', size, seq, from, last_entry}
end

-- sweep(grace_ms, idle_ms, keep_ms) -> the number of seats and rooms it ended
--   seats held by instances that stopped beating count as dropped from now;
--   seats dropped longer than the grace are gone; rooms silent for idle_ms are closed.
local function sweep(keys, args)
  local grace_ms, idle_ms, keep_ms = tonumber(args[1]), tonumber(args[2]), tonumber(args[3])
  local now = now_ms()
  local ended = 0
  for _, iid in ipairs(redis.call('SMEMBERS', P .. 'instances')) do
    if not alive(iid) then
      for _, seat in ipairs(redis.call('SMEMBERS', P .. 'is:' .. iid)) do
        local rid, mpid = string.match(seat, '^([^|]*)|(.*)$')
        local s = seat_get(rid, mpid)
        if s and s.state == 'live' and s.iid == iid then
          mark_dropped(rid, mpid, s, keep_ms)
        end
      end
      redis.call('DEL', P .. 'is:' .. iid)
      redis.call('SREM', P .. 'instances', iid)
    end
  end
  for _, seat in ipairs(redis.call('ZRANGEBYSCORE', P .. 'dropped', '-inf', now - grace_ms, 'LIMIT', 0, 200)) do
    redis.call('ZREM', P .. 'dropped', seat)
    local rid, mpid = string.match(seat, '^([^|]*)|(.*)$')
    local s = seat_get(rid, mpid)
    if s and s.state == 'dropped' then
      s.state = 'gone'
      seat_put(rid, mpid, s)
      redis.call('SREM', P .. 'p:' .. mpid, 'r:' .. rid)
      ended = ended + 1
      if not close_if_over(rid, keep_ms) then
        emit(rid, 'g', mpid, tostring(connected(rid)), '0', keep_ms)
      end
    end
  end
  for _, rid in ipairs(redis.call('ZRANGEBYSCORE', P .. 'active', '-inf', now - idle_ms, 'LIMIT', 0, 200)) do
    if redis.call('EXISTS', P .. 'r:' .. rid) == 1 then
      emit(rid, 'c', '', 'idle', '0', keep_ms)
    end
    delete_room(rid)
    ended = ended + 1
  end
  return ended
end

-- entries(rid, after) -> the log after `after`, as published: a list of "ID\nKIND\nFROM\nSTAMP\nBODY"
local function entries(keys, args)
  local out = {}
  local start = '(' .. args[2]
  if args[2] == '' or args[2] == '0' then
    start = '-'
  end
  for _, e in ipairs(redis.call('XRANGE', P .. 'r:' .. args[1] .. ':log', start, '+')) do
    local f = {}
    for i = 1, #e[2], 2 do
      f[e[2][i]] = e[2][i + 1]
    end
    table.insert(out, e[1] .. '\n' .. f.k .. '\n' .. f.f .. '\n' .. f.t .. '\n' .. f.b)
  end
  return out
end

local writers = {{'heartbeat', heartbeat}, {'quick', quick}, {'ticket', ticket}, {'unqueue', unqueue},
                 {'create', create}, {'invitations', invitations}, {'accept', accept}, {'post', post},
                 {'drop', drop}, {'leave', leave}, {'resume', resume}, {'sweep', sweep}}
for i = 1, #writers do
  redis.register_function(writers[i][1], writers[i][2])
end
redis.register_function{function_name = 'entries', callback = entries, flags = {'no-writes'}}
