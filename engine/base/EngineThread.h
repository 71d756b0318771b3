#pragma once

#include <functional>

namespace engine {

// The hand-off to the engine thread: any thread may post a task; the director
// runs every posted task, in posting order, at the start of the next frame.
void runOnEngineThread(std::function<void()> task);

// Runs every task posted so far (called by the director on the engine thread).
// Tasks posted while draining wait for the next call. Returns how many ran.
int drainEngineThreadTasks();

// How many posted tasks wait for the next frame (any thread). The desktop host
// reads it to know a server reply has reached the game before the next frame.
int queuedEngineThreadTasks();

} // namespace engine
