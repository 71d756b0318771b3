#pragma once

// The description of one endpoint of the game: how a request proves whose it is, the form of its
// reply, what it may change (and so where it runs), and the rule that answers it.

#include "JsonWriter.h"

namespace anvilserver {

struct RequestContext;

// How a request proves whose it is.
enum class Identity
{
    Login,   // the login itself: the guest id is the credential and a session is opened
    GuestId, // "useridx" and "guestidx" must name the same player
    Session, // the session cookie set at login must belong to "useridx"
};

enum class ReplyForm
{
    Percent, // the JSON text percent-encoded, as most client screens decode it
    Plain,   // plain JSON (the charge, mailbox and full-ranking replies)
};

// A rule writes its own members into the open reply object and returns the result code; it throws
// Refusal to answer with a bare code and roll everything back.
using Rule = int (*)(RequestContext&, JsonWriter&);

// What a request may change, and so where it runs.
enum class Storage
{
    Reads,      // a read-only transaction that other requests need not wait for
    Writes,     // through the writer (see WriteQueue.h)
    PlayerOnly, // the rule changes nothing but the player in memory (row, pieces, gold): a request that
                // leaves the player as it was is answered from a read snapshot, without the writer
};

struct Endpoint
{
    const char* path; // below /ancrx_service
    Identity identity;
    ReplyForm form;
    Storage storage;
    Rule rule;
};

} // namespace anvilserver
