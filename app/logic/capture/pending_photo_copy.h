#pragma once

// A confirmed photo whose copy into the photo folder has not ended yet is recorded there
// ("<mediaId>.pending") before the copy starts, and forgotten once the photo is kept. A program
// closed in the middle of the copy leaves the record (and the part copied), and the next start
// finishes the copy and queues the upload, or, when the source no longer gives the photo whole,
// names the photo to choose again.

#include "logic/session/backend_principal.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

struct PendingPhotoCopy {
    qint64 mediaId = 0;
    // The delivered file the copy reads.
    QString source;
    bool retake = false;
    bool automatic = false;
    // The item's title, which names the photo to the user.
    QString title;
    // Who confirmed the photo: its item is marked and its upload queued for that user only.
    // None in a record of an earlier version, which goes to the user signed in at the start.
    std::optional<BackendPrincipal> principal;
};

// Held on a record while its copy runs (a lock on the record's file, which the same user's
// other program meets): that program leaves the record alone. The record is the copy's own
// while its name is still the locked file.
class PendingPhotoCopyLock {
public:
    PendingPhotoCopyLock() = default;
    explicit PendingPhotoCopyLock(int fd) : _fd(fd) {}
    ~PendingPhotoCopyLock();
    PendingPhotoCopyLock(PendingPhotoCopyLock &&other) noexcept;
    PendingPhotoCopyLock &operator=(PendingPhotoCopyLock &&other) noexcept;
    PendingPhotoCopyLock(const PendingPhotoCopyLock &) = delete;
    PendingPhotoCopyLock &operator=(const PendingPhotoCopyLock &) = delete;

    bool held() const { return _fd >= 0; }
    int handle() const { return _fd; }
    // Whether `path` names the locked file.
    bool names(const QString &path) const;

private:
    int _fd = -1;
};

// Written atomically, readable by the owner only and locked, for a copy that starts anew (the
// part an earlier copy of the media left is removed). Throws when it cannot be written.
[[nodiscard]] PendingPhotoCopyLock recordPendingPhotoCopy(const QString &folder, const PendingPhotoCopy &copy);
// Removes the record and the part copied so far, when the record is still the lock's (a newer
// copy of the media keeps its own).
void forgetPendingPhotoCopy(const QString &folder, qint64 mediaId, const PendingPhotoCopyLock &lock);

// A record found in the photo folder, locked for this program.
struct TakenPhotoCopy {
    PendingPhotoCopy copy;
    // False for a record that cannot be read: its media id comes from its name, its title is
    // the one it holds readably (or empty).
    bool readable = true;
    PendingPhotoCopyLock lock;
};
// The records in `folder` that no copy of this or another program runs, each locked.
std::vector<TakenPhotoCopy> takePendingPhotoCopies(const QString &folder);

// Finishes the copies recorded in the photo folder: each goes on from where it ended, its item
// becomes upload_pending in the drafts of the user who confirmed it and its upload is queued for
// that user (it waits while another one is signed in). A copy whose source gives no
// byte for `stallLimit`, or fails (a file that changed while it was copied, a pipe that gave its
// photo again from the first byte), is given up; so is an unreadable record, and a finished copy
// that is not one whole picture. A record whose photo was renamed into place after it was
// written is taken as copied. Answers the titles of the photos given up, which must be chosen
// again (empty for a record that names none).
QCoro::Task<QStringList> finishPendingPhotoCopies(std::chrono::milliseconds stallLimit = std::chrono::seconds(20));
