#pragma once

#include <QString>

// A file another program writes is in use while its writer holds a lock on it, shared or
// exclusive (over NFS too, where a lock is a byte-range lock and an exclusive one needs a
// descriptor open for writing).
// Removes the file at `path` unless another descriptor holds such a lock on it. The file
// is locked while it is removed, and only when its name still leads to the file that was
// locked, so that a writer that takes the file (or a file put under its name) meanwhile keeps
// it. True when it was removed.
bool removeUnlessLocked(const QString &path);
