#pragma once

#include "DatabasePool.h"
#include "Datastore.h"
#include "RankIndex.h"
#include "WriteQueue.h"

namespace anvilserver {

// One SQLite file in WAL mode: reads on pooled read-only connections, each in its own snapshot; writes
// through the WriteQueue, whose requests share commits.
class SqliteDatastore final : public Datastore
{
public:
    SqliteDatastore(const std::string& path, int readers, const GameData& data);

    void read(const Work& work) override;
    void write(const Work& work) override;
    bool readsAreCheaper() const override { return true; } // in-process, beside the writer
    void readConsole(const ConsoleWork& work) override;
    void writeConsole(const ConsoleWork& work) override;
    std::uint64_t poolWaits() const override { return m_pool.waits(); }

private:
    const GameData& m_data;
    WriteQueue m_writes;
    DatabasePool m_pool;
    RankIndex m_ranks; // after the pool it reads from
};

} // namespace anvilserver
