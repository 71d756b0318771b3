#pragma once

#include "ConsoleStore.h"
#include "PlayerStore.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <string>

namespace anvilserver {

class GameData;

// The database a server instance uses. Each call runs `work` in one transaction and returns once it is
// over; what `work` throws is rethrown, and none of its writes are kept then.
class Datastore
{
public:
    using Work = std::function<void(PlayerStore&)>;

    virtual ~Datastore() = default;

    // A read snapshot of committed state: nothing `work` writes is kept, and writers need not wait for it.
    virtual void read(const Work& work) = 0;
    // A transaction whose writes are kept; returns only once they are committed. Throws StorageError when
    // they could not be. A backend whose writers run side by side may run `work` again, from the start in
    // a new transaction, when another writer got in first: what `work` leaves outside the store must be
    // made afresh by each run.
    virtual void write(const Work& work) = 0;
    // A write of a request that changes nothing but the player `playerId` names (its row, pieces and gold),
    // as write() runs it. A backend may run it in one transaction with other such writes, serving the
    // player, its suspension, unread mail and the latest notice from what it read for all of them; anything
    // else the work asks of the store still reaches the database, and a work that throws leaves nothing
    // behind.
    virtual void writePlayer(std::int64_t playerId, const Work& work)
    {
        static_cast<void>(playerId);
        write(work);
    }
    // True when a read snapshot costs much less than a write, so that a request that may change nothing
    // is worth trying as a read first.
    virtual bool readsAreCheaper() const = 0;

    // The same two for the operator console, which reaches players and its own tables in one transaction.
    using ConsoleWork = std::function<void(PlayerStore&, ConsoleStore&)>;
    virtual void readConsole(const ConsoleWork& work) = 0;
    virtual void writeConsole(const ConsoleWork& work) = 0;

    // How often a reader had to wait for a free connection, since the start.
    virtual std::uint64_t poolWaits() const = 0;
    // Transactions that ran writePlayer() calls together, and the calls they ran, since the start (0 where
    // the backend does not batch them).
    virtual std::uint64_t playerBatches() const { return 0; }
    virtual std::uint64_t batchedPlayerWrites() const { return 0; }
};

// Opens (creating and migrating the schema where needed) the database at `location`, with `readers`
// read snapshots side by side: a postgresql:// (or postgres://) URI names a PostgreSQL database, anything
// else the path of an SQLite file.
std::unique_ptr<Datastore> openDatastore(const std::string& location, int readers, const GameData& data);

} // namespace anvilserver
