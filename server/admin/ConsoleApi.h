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

// A request the console refuses, with the HTTP status and the text the page shows; `field` names the form
// field at fault, for the page to mark. Status 428 asks the operator to confirm: the text is the question,
// and the same request sent again with confirmed=1 is carried out.
struct ConsoleError : std::runtime_error
{
    ConsoleError(int status, const std::string& message, std::string field = {})
        : std::runtime_error(message), status(status), field(std::move(field))
    {
    }
    int status;
    std::string field;
};

// The console's settings that its calls read.
struct ConsoleRules
{
    // Mail attaching more than this many of anything waits for the operator's confirmation, as mail to
    // every player does.
    std::int64_t confirmMailAbove = 100000;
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
    const ConsoleRules& rules;
    std::int64_t now;
    JsonWriter& out; // the reply object, open
};

enum class Access
{
    Read,        // GET, in a read snapshot
    AuditedRead, // GET of what one player has (their record, history, purchases): it leaves an audit row
    Change,      // POST with the CSRF token and the id of its form submission, carried out once per id
};

struct ConsoleAction
{
    const char* path;
    Access access;
    OperatorRole least; // the least role allowed
    void (*run)(ConsoleCall&);
};

// A multiplayer game started longer ago than this is over or abandoned: it no longer counts as running.
constexpr std::int64_t kRunningGameSeconds = 300;

// Every call of the console's API below /api/ (sign-in and the session are the server's own).
const std::vector<ConsoleAction>& consoleActions();

const char* roleText(OperatorRole role);

// Appends the call's audit row: the operator, the action, the player it concerns (0: none) and the JSON
// texts of before and after (see AuditText).
void audit(ConsoleCall& call, const char* action, std::int64_t playerId, std::string before,
           std::string after);

// A form's fields, each read or refused with a ConsoleError that names it by the label the page shows.
std::int64_t integerField(const Form& form, const char* name, const char* label, std::int64_t min,
                          std::int64_t max);
std::string textField(const Form& form, const char* name, const char* label, std::size_t maxBytes);
std::optional<std::string> optionalTextField(const Form& form, const char* name, const char* label,
                                             std::size_t maxBytes);

// How a guest id is shown: its first and last few characters, never the whole (the game's login takes it
// alone).
std::string maskedGuestId(const std::string& guestId);

} // namespace anvilserver
