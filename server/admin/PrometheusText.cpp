#include "PrometheusText.h"

#include "GameServer.h"

#include <cstdio>

namespace anvilserver {
namespace {

void family(std::string& text, const char* name, const char* type, const char* help)
{
    text.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& text, const std::string& name, const std::string& labels, double value)
{
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value);
    text.append(name);
    if (!labels.empty())
        text.append("{").append(labels).append("}");
    text.append(" ").append(number).append("\n");
}

// Endpoint paths are the server's own constants, but a label value is escaped as the format asks anyway.
std::string labelValue(const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// What this instance's room connections did (rooms by state count the rooms a connection here is in).
void roomFamilies(std::string& text, const rooms::RoomMetrics& m)
{
    auto value = [](const auto& counter) { return static_cast<double>(counter.load()); };
    family(text, "anvilcrest_room_connections", "gauge", "Room connections open on this instance.");
    sample(text, "anvilcrest_room_connections", "", value(m.connections));
    family(text, "anvilcrest_rooms", "gauge", "Rooms a connection of this instance is in, by state.");
    sample(text, "anvilcrest_rooms", "state=\"queued\"", value(m.queued));
    sample(text, "anvilcrest_rooms", "state=\"filling\"", value(m.roomsFilling));
    sample(text, "anvilcrest_rooms", "state=\"open\"", value(m.roomsOpen));
    family(text, "anvilcrest_room_messages_total", "counter",
           "Room messages said by this instance's connections (in) and handed to them (out).");
    sample(text, "anvilcrest_room_messages_total", "direction=\"in\"", value(m.messagesIn));
    sample(text, "anvilcrest_room_messages_total", "direction=\"out\"", value(m.messagesOut));
    family(text, "anvilcrest_room_drops_total", "counter", "Seated connections that ended without leaving.");
    sample(text, "anvilcrest_room_drops_total", "", value(m.drops));
    family(text, "anvilcrest_room_resumes_total", "counter", "Seats taken back by a new connection.");
    sample(text, "anvilcrest_room_resumes_total", "", value(m.resumes));
    family(text, "anvilcrest_room_refusals_total", "counter", "Room requests refused (busy, full, rate …).");
    sample(text, "anvilcrest_room_refusals_total", "", value(m.refusals));
    family(text, "anvilcrest_room_fanout_seconds", "histogram",
           "From the sender's instance taking a message to this instance handing it to a receiver.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < rooms::RoomMetrics::kBucketBounds.size(); ++i) {
        cumulative += m.fanoutBuckets[i].load();
        char bound[32];
        std::snprintf(bound, sizeof bound, "%g", rooms::RoomMetrics::kBucketBounds[i]);
        sample(text, "anvilcrest_room_fanout_seconds_bucket", std::string("le=\"") + bound + "\"",
               static_cast<double>(cumulative));
    }
    cumulative += m.fanoutBuckets.back().load();
    sample(text, "anvilcrest_room_fanout_seconds_bucket", "le=\"+Inf\"", static_cast<double>(cumulative));
    sample(text, "anvilcrest_room_fanout_seconds_sum", "",
           static_cast<double>(m.fanoutMicrosSum.load()) / 1e6);
    sample(text, "anvilcrest_room_fanout_seconds_count", "", static_cast<double>(cumulative));
}

} // namespace

std::string prometheusText(const GameServer& game, int runningGames, const Datastore& store)
{
    const ServerMetrics& metrics = game.metrics();
    const auto series = metrics.series();
    std::string text;

    family(text, "anvilcrest_requests_total", "counter", "Requests answered, by endpoint and result code.");
    for (const auto& s : series)
        sample(text, "anvilcrest_requests_total",
               "endpoint=\"" + labelValue(s.endpoint) + "\",result=\"" + std::to_string(s.result) + "\"",
               static_cast<double>(s.count));

    family(text, "anvilcrest_request_seconds", "histogram",
           "Time to answer a request, by endpoint and result.");
    for (const auto& s : series) {
        const std::string labels =
            "endpoint=\"" + labelValue(s.endpoint) + "\",result=\"" + std::to_string(s.result) + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < ServerMetrics::kBucketBounds.size(); ++i) {
            cumulative += s.buckets[i];
            char bound[32];
            std::snprintf(bound, sizeof bound, "%g", ServerMetrics::kBucketBounds[i]);
            sample(text, "anvilcrest_request_seconds_bucket", labels + ",le=\"" + bound + "\"",
                   static_cast<double>(cumulative));
        }
        sample(text, "anvilcrest_request_seconds_bucket", labels + ",le=\"+Inf\"",
               static_cast<double>(s.count));
        sample(text, "anvilcrest_request_seconds_sum", labels, s.secondsSum);
        sample(text, "anvilcrest_request_seconds_count", labels, static_cast<double>(s.count));
    }

    family(text, "anvilcrest_open_connections", "gauge", "Connections open on the game listener.");
    sample(text, "anvilcrest_open_connections", "", static_cast<double>(game.openConnections()));
    family(text, "anvilcrest_database_pool_waits_total", "counter",
           "Reads that waited for a free database connection.");
    sample(text, "anvilcrest_database_pool_waits_total", "", static_cast<double>(store.poolWaits()));
    family(text, "anvilcrest_database_player_batches_total", "counter",
           "Transactions that wrote several player-only requests together.");
    sample(text, "anvilcrest_database_player_batches_total", "", static_cast<double>(store.playerBatches()));
    family(text, "anvilcrest_database_batched_writes_total", "counter",
           "Player-only requests decided inside such a transaction.");
    sample(text, "anvilcrest_database_batched_writes_total", "",
           static_cast<double>(store.batchedPlayerWrites()));
    family(text, "anvilcrest_purchases_total", "counter", "Store receipts judged, by outcome.");
    sample(text, "anvilcrest_purchases_total", "outcome=\"credited\"",
           static_cast<double>(metrics.purchasesCredited()));
    sample(text, "anvilcrest_purchases_total", "outcome=\"refused\"",
           static_cast<double>(metrics.purchasesRefused()));
    family(text, "anvilcrest_multiplayer_games_running", "gauge",
           "Multiplayer games started and not yet judged.");
    sample(text, "anvilcrest_multiplayer_games_running", "", runningGames);
    if (const rooms::RoomService* service = game.rooms())
        roomFamilies(text, service->metrics());
    return text;
}

} // namespace anvilserver
