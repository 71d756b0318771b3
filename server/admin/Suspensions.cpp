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

bool suspendPlayer(ConsoleStore& console, std::int64_t playerId, const std::string& operatorName,
                   const std::string& reason, std::int64_t now)
{
    const Suspension suspension{now, operatorName, reason};
    if (!console.suspend(playerId, suspension))
        return false;
    console.appendAudit({0, now, operatorName, "suspend", playerId, stateText(false, nullptr, nullptr),
                         stateText(true, &suspension, nullptr)});
    return true;
}

bool restorePlayer(ConsoleStore& console, std::int64_t playerId, const std::string& operatorName,
                   const std::string& reason, std::int64_t now)
{
    const std::optional<Suspension> lifted = console.restore(playerId);
    if (!lifted)
        return false;
    console.appendAudit({0, now, operatorName, "restore", playerId, stateText(true, &*lifted, nullptr),
                         stateText(false, nullptr, &reason)});
    return true;
}

} // namespace anvilserver
