#pragma once

#include "BatchWaiter.h"
#include "Datastore.h"
#include "RankIndex.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace anvilserver {

class GameData;
class PgConnection;

// One player-only write (Datastore::writePlayer) waiting for its batch, and how the batch left it.
struct PlayerWrite : BatchWaiter
{
    enum class Outcome
    {
        Committed, // its changes are committed
        Failed,    // `error` is its answer: its own refusal or error (nothing of it was written), or the
                   // storage error of a commit whose outcome is unknown (the connection was lost)
        OnItsOwn,  // not decided: it must run again in a transaction of its own (Datastore::write)
    };

    PlayerWrite(std::int64_t player, const Datastore::Work& w) : playerId(player), work(&w) {}

    std::int64_t playerId;
    const Datastore::Work* work;
    Outcome outcome = Outcome::OnItsOwn;
    std::exception_ptr error;
};

// Runs the writes in one transaction on `db`, in their order, and sets each one's outcome:
// 1. one pipeline (a round trip): BEGIN; the batch's players locked in id order (FOR UPDATE SKIP LOCKED,
//    so a batch never waits for another and batches on several instances cannot deadlock); then, in
//    statements of their own that start after the lock is held, the players' pieces, their suspensions,
//    their unreceived mail and the latest notice (a subquery of the locking statement would read them in the
//    snapshot taken before the lock, and so miss what the previous holder of the lock committed);
// 2. each write's work against the players in memory, one after the other: a work sees what the ones
//    before it left, and one that throws leaves nothing behind;
// 3. one more pipeline: the changed rows, pieces and gold movements, each in one multi-row statement,
//    and COMMIT.
// A write is left to run on its own when its player is locked by another transaction or missing, when its
// work asks the store for more than the batch has read or writes anything but the player, and when the
// batch fails before its commit (nothing of it is kept then).
// Returns the board scores of the players the batch changed, once committed (none otherwise).
std::vector<BoardScores> runPlayerBatch(PgConnection& db, const GameData& data,
                                        const std::vector<PlayerWrite*>& writes);

} // namespace anvilserver
