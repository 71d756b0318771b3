#pragma once

#include <stdexcept>

namespace anvilserver {

// The database failed (unreachable, full, corrupt, a constraint it enforces): the request gets the server
// error and none of its writes are kept.
struct StorageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace anvilserver
