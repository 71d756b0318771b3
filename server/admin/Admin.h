#pragma once

namespace anvilserver {

// The operator's command line: mail, coupons, the notice and player lookup, straight on the database
// (safe beside a running server: each command is one short transaction).
int runAdmin(int argc, char** argv);

} // namespace anvilserver
