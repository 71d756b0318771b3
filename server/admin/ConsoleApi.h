#pragma once

#include "ConsoleStore.h"
#include "Form.h"
#include "JsonWriter.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace anvilserver {

class GameServer;
class PlayerStore;

// A request the console refuses, with the HTTP status and the text the page shows.
struct ConsoleError : std::runtime_error
{
    ConsoleError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// One API call of a signed-in operator, inside its transaction.
struct ConsoleCall
{
    const Form& form; // the query of a read, the body of a change
    const ConsoleSession& operatorSession;
    const std::string& csrf; // the session's CSRF token, which the page reads again after a reload
    PlayerStore& players;
    ConsoleStore& console;
    GameServer& game;
    std::int64_t now;
    JsonWriter& out; // the reply object, open
};

struct ConsoleAction
{
    const char* path;
    bool changes;       // POST, in a write transaction, with the CSRF token; otherwise GET, a read
    OperatorRole least; // the least role allowed
    void (*run)(ConsoleCall&);
};

// A multiplayer game started longer ago than this is over or abandoned: it no longer counts as running.
constexpr std::int64_t kRunningGameSeconds = 300;

// Every call of the console's API below /api/ (sign-in and the session are the server's own).
const std::vector<ConsoleAction>& consoleActions();

const char* roleText(OperatorRole role);

} // namespace anvilserver
