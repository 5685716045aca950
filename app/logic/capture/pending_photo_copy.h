#pragma once

// A confirmed photo whose copy into the photo folder has not ended yet is recorded there
// ("<mediaId>.pending") before the copy starts, and forgotten once the photo is kept. A program
// closed in the middle of the copy leaves the record (and the part copied), and the next start
// finishes the copy and queues the upload, or, when the source no longer gives the photo, names
// the photo to choose again.

#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

struct PendingPhotoCopy {
    qint64 mediaId = 0;
    // The delivered file the copy reads.
    QString source;
    bool retake = false;
    bool automatic = false;
    // The item's title, which names the photo to the user.
    QString title;
};

// Written atomically, readable by the owner only, for a copy that starts anew (the part an
// earlier copy of the media left is removed). Throws when it cannot be written.
void recordPendingPhotoCopy(const QString &folder, const PendingPhotoCopy &copy);
// Removes the record and the part copied so far.
void forgetPendingPhotoCopy(const QString &folder, qint64 mediaId);
// The records in `folder`; unreadable ones are left out (and removed).
QList<PendingPhotoCopy> pendingPhotoCopies(const QString &folder);

// Finishes the copies recorded in the photo folder: each goes on from where it ended, its item
// becomes upload_pending in the drafts and its upload is queued. A copy whose source gives no
// byte for `stallLimit`, or fails, is given up. Answers the titles of the photos given up, which
// must be chosen again.
QCoro::Task<QStringList> finishPendingPhotoCopies(std::chrono::milliseconds stallLimit = std::chrono::seconds(20));
