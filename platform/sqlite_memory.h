#pragma once

// Usage: call before the first sqlite3_open_v2 of the process (the stores do).
//   qorb::configureSqliteMemory();

namespace qorb {

// SQLite's page caches start empty and take pages as they are read, instead of each
// connection setting aside a block of 20 pages when it first reads (about 85 KiB for a
// file of a few pages). Takes effect only before SQLite's first use in the process;
// later calls do nothing.
void configureSqliteMemory();

} // namespace qorb
