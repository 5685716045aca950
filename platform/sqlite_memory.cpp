#include "platform/sqlite_memory.h"

#include <sqlite3.h>

namespace qorb {

void configureSqliteMemory()
{
    static const int result = [] {
        // No buffer of our own and no pages set aside up front; pages come from the heap one
        // by one. Refused (harmlessly) when SQLite is already in use.
        return sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    }();
    (void)result;
}

} // namespace qorb
