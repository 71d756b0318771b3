#pragma once

#include "Endpoint.h"

#include <vector>

namespace anvilserver {

// Every endpoint the game client calls, with how it is authenticated and answered.
const std::vector<Endpoint>& allEndpoints();

} // namespace anvilserver
