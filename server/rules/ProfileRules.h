#pragma once

#include "JsonWriter.h"

namespace anvilserver {

struct RequestContext;

// Account, kingdom name, push switch, story flags and cutscene scripts.
int ruleLogin(RequestContext& ctx, JsonWriter& out);
int rulePushSwitch(RequestContext& ctx, JsonWriter& out);
int ruleKingdomName(RequestContext& ctx, JsonWriter& out);
int ruleStoryFlag(RequestContext& ctx, JsonWriter& out);
int ruleCutsceneScript(RequestContext& ctx, JsonWriter& out);

} // namespace anvilserver
