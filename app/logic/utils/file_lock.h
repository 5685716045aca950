#pragma once

#include <QString>

// Whether a file another program writes is in use: its writer holds a lock on it while it
// works, and a sweep of leftovers leaves the file alone while this answers true.
// True when another descriptor holds a lock on the file at `path`, shared or exclusive.
// Over NFS too, where a lock is a byte-range lock and an exclusive one needs a descriptor
// open for writing. False when the file cannot be opened (or on systems without such locks).
bool isLockedElsewhere(const QString &path);
