#include "Suspensions.h"

#include "JsonWriter.h"

namespace anvilserver {
namespace {

std::string stateText(bool suspended, const Suspension* suspension, const std::string* reason)
{
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    out.Key("suspended");
    out.Bool(suspended);
    if (suspension) {
        writeInt(out, "since", suspension->since);
        writeText(out, "by", suspension->operatorName);
        writeText(out, "reason", suspension->reason);
    }
    if (reason)
        writeText(out, "reason", *reason);
    out.EndObject();
    return stream.take();
}

} // namespace

std::optional<AuditChange> suspendPlayer(ConsoleStore& console, std::int64_t playerId,
                                         const std::string& operatorName, const std::string& reason,
                                         std::int64_t now)
{
    const Suspension suspension{now, operatorName, reason};
    if (!console.suspend(playerId, suspension))
        return std::nullopt;
    return AuditChange{stateText(false, nullptr, nullptr), stateText(true, &suspension, nullptr)};
}

std::optional<AuditChange> restorePlayer(ConsoleStore& console, std::int64_t playerId,
                                         const std::string& reason)
{
    const std::optional<Suspension> lifted = console.restore(playerId);
    if (!lifted)
        return std::nullopt;
    return AuditChange{stateText(true, &*lifted, nullptr), stateText(false, nullptr, &reason)};
}

} // namespace anvilserver
