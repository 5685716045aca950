#pragma once

#include "logic/session/backend_principal.h"
#include "platform/transfer/transfer_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

enum class MediaUploadReconciliationScope { classic, retake };

inline constexpr char kStepMediaUploadPath[] = "/web/app/order_line_media/upload";
inline constexpr char kStepMediaFileField[] = "ufile";
inline constexpr char kRetakeModeField[] = "retake_mode";
inline constexpr char kKnownContentLengthHeader[] = "Known-Content-Length";

// Key naming a principal as a task's owner.
QString transferOwnerKey(const BackendPrincipal &principal);

// The upload request of one photo. Fails with "User not authenticated" without a session,
// and with the storage exception for a path that is not absolute. With `owner` the task is that
// user's, at that user's backend, whoever is signed in: it waits for that user's session.
QCoro::Task<qorb::TransferTask> buildStepMediaUploadTask(qint64 mediaId, QString photoPath,
                                                         MediaUploadReconciliationScope scope,
                                                         std::optional<BackendPrincipal> owner = std::nullopt);
// The copy of a stored task that a manual retry queues: same task, headers rebuilt.
qorb::TransferTask stepMediaRetryCopy(const qorb::TransferTask &stored);

bool isStepMediaUploadTask(const qorb::TransferTask &task);
MediaUploadReconciliationScope scopeOf(const qorb::TransferTask &task);
// The task id read as an integer; nothing when it is not one.
std::optional<qint64> mediaIdOf(const qorb::TransferTask &task);
