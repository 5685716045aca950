/*
 * Builds the transfer task for a step photo and reads the same facts back from a stored task. The
 * media id travels as the task id, the scope as an optional form field and the account as the
 * owner key. The writing and reading functions must therefore change together, or records already
 * stored are no longer recognised.
 */
#include "logic/uploads/step_media/step_media_upload_task.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/utils/app_storage_paths.h"

#include <QFileInfo>

#include <stdexcept>

using qorb::TransferPairs;
using qorb::TransferTask;

namespace {

// The principal of the session held now, also when its id is empty; none without a session.
std::optional<BackendPrincipal> sessionPrincipal()
{
    if (!qorb::ServiceLocator::instance().isCreated<OdooManager>())
        return std::nullopt;
    OdooManager &manager = odoo();
    const auto &session = manager.session().value();
    // Both are needed: the base address comes from the client, database and user id from the
    // session.
    if (!session || !manager.hasClient())
        return std::nullopt;
    return BackendPrincipal{manager.odooClient()->baseAddress(), session->dbName, session->userId};
}

} // namespace

// Database shop and user 7 give a key ending in |shop|7. Stored records are matched by comparing
// this text exactly.
QString transferOwnerKey(const BackendPrincipal &principal)
{
    return QStringLiteral("%1|%2|%3").arg(principal.baseUrl, principal.database).arg(principal.userId);
}

QCoro::Task<TransferTask> buildStepMediaUploadTask(qint64 mediaId, QString photoPath,
                                                  MediaUploadReconciliationScope scope,
                                                  std::optional<BackendPrincipal> owner)
{
    // Fails before any file work is done; a given owner makes a session unnecessary.
    if (!owner && !sessionPrincipal())
        throw std::runtime_error("User not authenticated");
    // QFileInfo reports 0 for a file that does not exist, so a missing photo raises no error here.
    const qint64 length = QFileInfo(photoPath).size();
    const UploadLocation location = co_await AppStoragePaths().uploadLocation(photoPath);
    // Read again after the await: the session may have changed meanwhile.
    if (!owner)
        owner = sessionPrincipal();
    if (!owner)
        throw std::runtime_error("User not authenticated");
    TransferTask task;
    // Media 42 becomes task id "42", which mediaIdOf() parses back, and the same text is sent as
    // res_id.
    task.taskId = QString::number(mediaId);
    task.url = owner->baseUrl + QLatin1String(kStepMediaUploadPath);
    task.method = QStringLiteral("POST");
    task.fileField = QLatin1String(kStepMediaFileField);
    task.fields = {{QStringLiteral("res_id"), task.taskId}};
    // Classic tasks lack this field altogether, and scopeOf() relies on that.
    if (scope == MediaUploadReconciliationScope::retake)
        task.fields.append({QLatin1String(kRetakeModeField), QStringLiteral("1")});
    task.headers = {{QLatin1String(kKnownContentLengthHeader), QString::number(length)}};
    task.baseDirectory = location.baseDirectory;
    task.directory = location.directory;
    task.filename = location.fileName;
    task.updates = qorb::TransferUpdates::statusAndProgress;
    task.priority = 1;
    // These retries belong to the transfer and are separate from the manual re-queue that
    // StepMediaUploadCore counts.
    task.retries = 5;
    task.owner = transferOwnerKey(*owner);
    co_return task;
}

// Replaces the whole header list with the length header alone and keeps the rest, so the copy has
// the same task id, owner and scope as the stored task.
TransferTask stepMediaRetryCopy(const TransferTask &stored)
{
    TransferTask copy = stored;
    copy.headers = {{QLatin1String(kKnownContentLengthHeader), stored.headerValue(QLatin1String(kKnownContentLengthHeader))}};
    return copy;
}

bool isStepMediaUploadTask(const TransferTask &task)
{
    // buildStepMediaUploadTask() sets the file field, which makes it the mark of a step photo
    // upload.
    return !task.fileField.isEmpty();
}

MediaUploadReconciliationScope scopeOf(const TransferTask &task)
{
    return task.fieldValue(QLatin1String(kRetakeModeField)).isEmpty() ? MediaUploadReconciliationScope::classic
                                                                        : MediaUploadReconciliationScope::retake;
}

std::optional<qint64> mediaIdOf(const TransferTask &task)
{
    bool ok = false;
    // Text that is empty, not a number or out of range clears ok, and the caller gets no id.
    const qint64 id = task.taskId.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}
