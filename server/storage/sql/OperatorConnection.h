#pragma once

#include "Query.h"

#include <memory>
#include <string>

namespace anvilserver {

// The operator command's way into either backend: the schema brought up to date, then one transaction
// around the whole command; what is not committed is rolled back.
class OperatorConnection
{
public:
    virtual ~OperatorConnection() = default;
    virtual SqlConnection& sql() = 0;
    virtual void commit() = 0;
};

// `location` as openDatastore() takes it.
std::unique_ptr<OperatorConnection> openOperatorConnection(const std::string& location);

} // namespace anvilserver
