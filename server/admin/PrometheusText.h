#pragma once

#include <cstdint>
#include <string>

namespace anvilserver {

class Datastore;
class GameServer;

// The game server's figures in the Prometheus text exposition format (version 0.0.4).
std::string prometheusText(const GameServer& game, int runningGames, const Datastore& store);

} // namespace anvilserver
