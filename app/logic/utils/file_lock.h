#pragma once

#include <QString>

// Whether a file another program writes is in use: its writer holds a lock on it while it
// works, and a sweep of leftovers leaves the file alone while this answers true.
// True when another descriptor holds a lock on the file at `path`, shared or exclusive.
// Over NFS too, where a lock is a byte-range lock and an exclusive one needs a descriptor
// open for writing. False when the file cannot be opened (or on systems without such locks).
bool isLockedElsewhere(const QString &path);

// Removes the file at `path` unless another descriptor holds a lock on it, as above. The file
// is locked while it is removed, and only when its name still leads to the file that was
// locked, so that a writer that takes the file (or a file put under its name) meanwhile keeps
// it. True when it was removed.
bool removeUnlessLocked(const QString &path);
