#pragma once

#include "JsonWriter.h"

#include <optional>
#include <string>

namespace anvilserver {

struct RequestContext;
class PlayerStore;

// Account, kingdom name, push switch, story flags and cutscene scripts.
int ruleLogin(RequestContext& ctx, JsonWriter& out);
int rulePushSwitch(RequestContext& ctx, JsonWriter& out);
int ruleKingdomName(RequestContext& ctx, JsonWriter& out);
int ruleStoryFlag(RequestContext& ctx, JsonWriter& out);
int ruleCutsceneScript(RequestContext& ctx, JsonWriter& out);

// The multiplayer id of the player whose kingdom is called `name` (as names are told apart: ASCII letters
// in either case are the same), or nothing.
std::optional<std::string> mpidOfKingdom(PlayerStore& players, const std::string& name);

} // namespace anvilserver
