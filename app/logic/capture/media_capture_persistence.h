#pragma once

// The hand-over of a delivered photo: one persistence per media id at a
// time (MediaCapturePersistenceRegistry), and the copy into the photo folder under the
// media id (copyToPhotoFolder). The delivered file is never moved or deleted.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class MediaCapturePersistenceRegistry {
public:
    using Persist = std::function<QCoro::Task<bool>()>;

    MediaCapturePersistenceRegistry();
    ~MediaCapturePersistenceRegistry();
    MediaCapturePersistenceRegistry(const MediaCapturePersistenceRegistry &) = delete;
    MediaCapturePersistenceRegistry &operator=(const MediaCapturePersistenceRegistry &) = delete;

    bool contains(qint64 mediaId) const;
    // Awaits the stored persistence of the media (running or finished); false without one.
    QCoro::Task<bool> forMedia(qint64 mediaId);
    // The stored persistence's answer when there is one (`persist` is not run); otherwise
    // runs `persist`, keeps it under the id and answers it.
    QCoro::Task<bool> persistOnce(qint64 mediaId, Persist persist);
    // Forgets the id's persistence, so that the next persistOnce runs again.
    void retry(qint64 mediaId);

private:
    struct Entry;
    static QCoro::Task<void> _drive(std::shared_ptr<Entry> entry, QCoro::Task<bool> task);
    static QCoro::Task<bool> _await(std::shared_ptr<Entry> entry);
    std::map<qint64, std::shared_ptr<Entry>> _entries;
};

// Copies `source` to "<mediaId>.jpg" in the photo folder (created when missing), replacing
// a file of that name atomically and readable by the owner only; answers the copy's path.
// Fails when the copy cannot be made or is missing afterwards. The copy runs off the
// calling thread.
QCoro::Task<QString> copyToPhotoFolder(QString source, qint64 mediaId);
// The same into a given folder, on the calling thread. A read from the source that does not
// come back is left behind when the program leaves (qorb::AbandonableWait).
QString copyPhotoInto(const QString &source, const QString &folder, qint64 mediaId);
// Removes the temporaries of copies into `folder` that a program left unfinished (where the
// system keeps them named), once unchanged for `quietFor` and held by no running copy;
// answers how many.
int sweepUnfinishedPhotoCopies(const QString &folder, std::chrono::seconds quietFor = std::chrono::minutes(10));
