#pragma once

// The hand-over of a delivered photo: one persistence per media id at a
// time (MediaCapturePersistenceRegistry), and the copy into the photo folder under the
// media id (resumeCopyToPhotoFolder). The delivered file is never moved or deleted.

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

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

// Why a copy into the photo folder failed, as far as the user can act on it.
enum class PhotoCopyFailure { noRoom, sourceChanged, other };

// A copy that failed for a reason the user is told (no room left, a source that changed).
class PhotoCopyError : public std::runtime_error {
public:
    PhotoCopyError(PhotoCopyFailure reason, const std::string &what) : std::runtime_error(what), _reason(reason) {}
    PhotoCopyFailure reason() const { return _reason; }

private:
    PhotoCopyFailure _reason;
};
// The reason of a failed keeping: other for anything but a PhotoCopyError.
PhotoCopyFailure photoCopyFailureOf(const std::exception_ptr &failure);

// Copies `source` to "<mediaId>.jpg" in `folder` (created when missing), replacing a file of
// that name atomically and readable by the owner only; answers the copy's path. Fails when the
// copy cannot be made or is missing afterwards. On the calling thread: a read from the source
// that does not come back is left behind when the program leaves (qorb::AbandonableWait), and
// the unfinished copy is discarded.
QString copyPhotoInto(const QString &source, const QString &folder, qint64 mediaId);
// How far a copy has come: the bytes in the photo folder, and the source's size (-1 for a
// source without one, such as a pipe). Read from any thread.
struct PhotoCopyProgress {
    std::atomic<qint64> copied{0};
    std::atomic<qint64> total{-1};
};
// Copies `source` to "<mediaId>.jpg" in `folder` through "<mediaId>.jpg.part", which a copy
// stopped as the program leaves keeps: the next copy of the media goes on from where that one
// ended (in the source at the same place; from a pipe with what it gives next). On the calling
// thread; a read that does not come back is left behind as copyPhotoInto's. Fails without
// renaming when its part was removed meanwhile (a newer copy of the media may write another),
// when a file changed while it was copied (its size or time), and when a pipe gives the kept
// part's beginning again (it started its photo anew).
QString resumePhotoCopyInto(const QString &source, const QString &folder, qint64 mediaId,
                            std::shared_ptr<PhotoCopyProgress> progress = {});
// The same into the photo folder, off the calling thread.
QCoro::Task<QString> resumeCopyToPhotoFolder(QString source, qint64 mediaId, std::shared_ptr<PhotoCopyProgress> progress);
// Held, within the program, while a copy's part or record is named or unnamed: a copy renames
// its part into place only while the part is still the one it wrote.
std::mutex &photoCopyNamesMutex();
// Where resumePhotoCopyInto keeps the part copied so far.
QString partialPhotoCopyPath(const QString &folder, qint64 mediaId);
// Removes the temporaries of copies into `folder` that a program left unfinished (where the
// system keeps them named), once unchanged for `quietFor` and held by no running copy;
// answers how many.
int sweepUnfinishedPhotoCopies(const QString &folder, std::chrono::seconds quietFor = std::chrono::minutes(10));
