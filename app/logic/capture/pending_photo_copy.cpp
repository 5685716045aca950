#include "logic/capture/pending_photo_copy.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"
#include "platform/off_thread.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>

#include <optional>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcPendingCopy, "qorb.capture.pending_copy")

namespace {

// The copies this program runs: their records are not finished a second time.
QSet<qint64> &copiesRunning()
{
    static QSet<qint64> running;
    return running;
}

QString recordPath(const QString &folder, qint64 mediaId)
{
    return QDir(folder).filePath(QString::number(mediaId) + QStringLiteral(".pending"));
}

// The copy's answer, or nothing once the source gave no byte for `stallLimit` (the copy is
// then left to itself). Rethrows the copy's failure.
QCoro::Task<std::optional<QString>> boundedCopy(QFuture<QString> copying, std::shared_ptr<PhotoCopyProgress> progress,
                                                std::chrono::milliseconds stallLimit)
{
    QFutureWatcher<QString> watcher;
    watcher.setFuture(copying);
    QElapsedTimer quiet;
    quiet.start();
    qint64 seen = progress->copied;
    while (!copying.isFinished()) {
        if (quiet.elapsed() >= stallLimit.count())
            co_return std::nullopt;
        co_await qCoro(&watcher, &QFutureWatcher<QString>::finished, std::chrono::milliseconds(250));
        if (progress->copied != seen) {
            seen = progress->copied;
            quiet.restart();
        }
    }
    co_return copying.result();
}

QCoro::Task<void> keepFinishedCopy(PendingPhotoCopy pending, QString copy)
{
    const QString mode = pending.automatic ? QStringLiteral("automatic") : QStringLiteral("manual");
    if (pending.retake) {
        co_await retakeManager().updateMediaUploadStatus(pending.mediaId, MediaStatus::upload_pending);
        QCoro::Task<bool> queued = orderStepMediaRetakeManager().queuedUpload(pending.mediaId, copy, mode);
        co_await std::move(queued);
    } else {
        co_await orderWizard().updateMediaUploadStatus(pending.mediaId, MediaStatus::upload_pending);
        QCoro::Task<bool> queued = orderStepMediaManager().queuedUpload(pending.mediaId, copy, mode);
        co_await std::move(queued);
    }
}

} // namespace

void recordPendingPhotoCopy(const QString &folder, const PendingPhotoCopy &copy)
{
    // A new copy starts from the beginning, whatever an earlier one of the media left.
    QFile::remove(partialPhotoCopyPath(folder, copy.mediaId));
    Json record = Json::object();
    record["media_id"] = copy.mediaId;
    record["source"] = qorb::json::toStd(copy.source);
    record["retake"] = copy.retake;
    record["automatic"] = copy.automatic;
    record["title"] = qorb::json::toStd(copy.title);
    QSaveFile file(recordPath(folder, copy.mediaId));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("The photo's copy cannot be recorded: " + file.errorString().toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(qorb::json::dump(record));
    if (!file.commit())
        throw std::runtime_error("The photo's copy cannot be recorded: " + file.errorString().toStdString());
    copiesRunning().insert(copy.mediaId);
}

void forgetPendingPhotoCopy(const QString &folder, qint64 mediaId)
{
    QFile::remove(recordPath(folder, mediaId));
    QFile::remove(partialPhotoCopyPath(folder, mediaId));
    copiesRunning().remove(mediaId);
}

QList<PendingPhotoCopy> pendingPhotoCopies(const QString &folder)
{
    QList<PendingPhotoCopy> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.pending")}, QDir::Files | QDir::NoSymLinks)) {
        QFile file(dir.filePath(name));
        const std::optional<Json> record = file.open(QIODevice::ReadOnly) ? qorb::json::tryParse(file.read(64 * 1024))
                                                                          : std::nullopt;
        PendingPhotoCopy copy;
        try {
            if (!record)
                throw std::runtime_error("not JSON");
            copy.mediaId = record->at("media_id").get<qint64>();
            copy.source = qorb::json::toQString(record->at("source").get<std::string>());
            copy.retake = record->at("retake").get<bool>();
            copy.automatic = record->at("automatic").get<bool>();
            copy.title = qorb::json::toQString(record->at("title").get<std::string>());
        } catch (const std::exception &e) {
            qCWarning(lcPendingCopy) << "Removing an unreadable record" << name << ":" << e.what();
            file.remove();
            continue;
        }
        if (name == QString::number(copy.mediaId) + QStringLiteral(".pending") && !copiesRunning().contains(copy.mediaId))
            out.append(copy);
    }
    return out;
}

QCoro::Task<QStringList> finishPendingPhotoCopies(std::chrono::milliseconds stallLimit)
{
    const QString folder = co_await AppStoragePaths().photoDirectory();
    QStringList chooseAgain;
    for (const PendingPhotoCopy &pending : pendingPhotoCopies(folder)) {
        copiesRunning().insert(pending.mediaId);
        auto progress = std::make_shared<PhotoCopyProgress>();
        QFuture<QString> copying = qorb::runOffThread([pending, folder, progress] {
            return resumePhotoCopyInto(pending.source, folder, pending.mediaId, progress);
        });
        std::optional<QString> copy;
        try {
            copy = co_await boundedCopy(copying, progress, stallLimit);
            if (!copy)
                qCWarning(lcPendingCopy) << "The source of media" << pending.mediaId << "gave nothing for"
                                         << stallLimit.count() << "ms";
        } catch (...) {
            if (qorb::offThreadStopping())
                co_return chooseAgain; // the program leaves: the record stays for the next start
            qCWarning(lcPendingCopy).noquote() << "Finishing the copy of media" << pending.mediaId
                                               << "failed:" << qorb::exceptionText(std::current_exception());
        }
        if (!copy) {
            forgetPendingPhotoCopy(folder, pending.mediaId);
            chooseAgain.append(pending.title);
            continue;
        }
        try {
            co_await keepFinishedCopy(pending, *copy);
        } catch (...) {
            // The item stays with the photo in the folder; the upload's reconciliation sends it.
            qCWarning(lcPendingCopy).noquote() << "Keeping the finished copy of media" << pending.mediaId
                                               << "failed:" << qorb::exceptionText(std::current_exception());
        }
        forgetPendingPhotoCopy(folder, pending.mediaId);
        qCInfo(lcPendingCopy) << "Finished the copy of media" << pending.mediaId << "left by an earlier run";
    }
    co_return chooseAgain;
}
