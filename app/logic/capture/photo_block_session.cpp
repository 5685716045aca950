#include "logic/capture/photo_block_session.h"

#include "logic/activity_tracker.h"
#include "logic/capture/pending_photo_copy.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"
#include "platform/off_thread.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

Q_LOGGING_CATEGORY(lcPhotoBlock, "qorb.capture.session")

namespace {

void trackUnhandled(const QString &type, const QString &message, const char *context, const char *source)
{
    Json parameters = Json::object();
    parameters["error_type"] = type.toStdString();
    parameters["error_message"] = message.left(100).toStdString();
    parameters["error_context"] = context;
    parameters["source"] = source;
    activityTracker().trackEvent(QStringLiteral("unhandled_error"), parameters);
}

QList<std::optional<qint64>> mediaIdsOf(const OrderWizardDataStep &step)
{
    QList<std::optional<qint64>> out;
    for (const auto &media : step.medias)
        out.append(media.lineMediaId);
    return out;
}

// Names the photo to the user: the item's title, else the block's.
QString photoTitle(const OrderWizardDataStep &block, const OrderWizardDataStepMedia *item)
{
    if (item && item->title && !item->title->isEmpty())
        return *item->title;
    return block.title.value_or(QString());
}

QString captureMode(bool isAutomatic)
{
    return isAutomatic ? QStringLiteral("automatic") : QStringLiteral("manual");
}

} // namespace

// A photo kept after its page went, waiting while another page asks for its item.
struct PhotoBlockSession::Held {
    Road road = Road::order;
    std::shared_ptr<State> state;
    qint64 mediaId = 0;
    QString copy;
    bool isAutomatic = false;
    std::optional<BackendPrincipal> owner;
    QString folder;
    PendingPhotoCopyLock recorded;
    quint64 keeping = 0;
};

// What the program's sessions share, on the UI thread.
struct PhotoBlockSession::Shared {
    quint64 keepings = 0;
    // The number of each item's latest keeping.
    std::map<qint64, quint64> latest;
    std::map<qint64, std::shared_ptr<Held>> held;
    QList<const PhotoBlockSession *> live;
};

PhotoBlockSession::Shared &PhotoBlockSession::_shared()
{
    static Shared shared;
    return shared;
}

bool PhotoBlockSession::_isLatest(qint64 mediaId, quint64 keeping)
{
    const auto found = _shared().latest.find(mediaId);
    return found != _shared().latest.end() && found->second == keeping;
}

bool PhotoBlockSession::_askedElsewhere(Road road, qint64 mediaId, const PhotoBlockSession *except)
{
    for (const PhotoBlockSession *session : std::as_const(_shared().live)) {
        if (session == except || session->_road != road || session->_kept.contains(mediaId))
            continue;
        for (const auto &item : session->_captureItems)
            if (item.lineMediaId == mediaId)
                return true;
    }
    return false;
}

void PhotoBlockSession::_sendUnaskedHeld()
{
    auto &held = _shared().held;
    for (auto it = held.begin(); it != held.end();) {
        if (_askedElsewhere(it->second->road, it->first)) {
            ++it;
            continue;
        }
        qorb::runDetached(_sendHeld(it->second), QStringLiteral("send held photo"));
        it = held.erase(it);
    }
}

QCoro::Task<void> PhotoBlockSession::_sendHeld(std::shared_ptr<Held> held)
{
    try {
        co_await _markKept(nullptr, held->state, held->road, held->mediaId, held->owner);
    } catch (...) {
        // The record stays: the next start finds the photo in place and sends it.
        qCCritical(lcPhotoBlock).noquote() << "keeping the photo of media" << held->mediaId
                                           << "failed:" << qorb::exceptionText(std::current_exception());
        co_return;
    }
    forgetPendingPhotoCopy(held->folder, held->mediaId, held->recorded);
    if (_isLatest(held->mediaId, held->keeping))
        co_await _queue(held->road, held->mediaId, held->copy, held->isAutomatic, held->owner);
}

PhotoBlockSession::PhotoBlockSession(Road road, OrderWizardDataStep active, QList<OrderWizardDataStep> blocks,
                                     QObject *parent)
    : QObject(parent), _road(road), _state(std::make_shared<State>())
{
    _shared().live.append(this);
    _state->blocks = std::move(blocks);
    if (road == Road::order) {
        // One page over all blocks: the active one is found by id and title, else the first.
        if (_state->blocks.isEmpty())
            _state->blocks.append(active);
        _state->position = 0;
        for (int i = 0; i < _state->blocks.size(); ++i) {
            if (_state->blocks[i].id == active.id && _state->blocks[i].title == active.title) {
                _state->position = i;
                break;
            }
        }
        // A page left earlier kept its confirmed photos: the road resumes at the first block
        // that still has a photo to take.
        if (const int open = _nextOpenBlock(_state->position); open >= 0)
            _state->position = open;
        _startBlock();
        return;
    }
    _state->block = std::move(active);
    for (int i = 0; i < _state->blocks.size(); ++i) {
        const auto &block = _state->blocks[i];
        if (block.id == _state->block.id && block.title == _state->block.title
            && mediaIdsOf(block) == mediaIdsOf(_state->block)) {
            _state->position = i;
            break;
        }
    }
    // The items still waiting for a photo are taken; the others count as completed.
    for (const auto &media : _state->block.medias) {
        if (media.status == MediaStatus::pending)
            _captureItems.append(media);
        else if (media.lineMediaId)
            _kept.insert(*media.lineMediaId);
    }
    if (odoo().loggedIn().value())
        qorb::runDetached(orderStepMediaRetakeManager().reconcilePendingUploads(),
                          QStringLiteral("reconcile retake uploads"));
}

PhotoBlockSession::~PhotoBlockSession()
{
    _shared().live.removeAll(this);
    _sendUnaskedHeld();
}

bool PhotoBlockSession::isCaptureMode(const std::optional<QString> &mode)
{
    return mode && (*mode == QLatin1String("camera_auto") || *mode == QLatin1String("camera_manual")
                    || *mode == QLatin1String("camera_both"));
}

bool PhotoBlockSession::_isOpen(const OrderWizardDataStepMedia &media)
{
    return media.status == MediaStatus::pending;
}

int PhotoBlockSession::_nextOpenBlock(int from) const
{
    for (int i = from; i < _state->blocks.size(); ++i)
        if (std::any_of(_state->blocks[i].medias.cbegin(), _state->blocks[i].medias.cend(), _isOpen))
            return i;
    return -1;
}

void PhotoBlockSession::_startBlock()
{
    _state->block = _state->blocks[_state->position];
    // A photo confirmed before (kept, uploading, uploaded or failed to upload) is not asked
    // for again: it counts as kept, and the camera gets only the items still open.
    _captureItems.clear();
    for (const auto &media : _state->block.medias) {
        if (_isOpen(media))
            _captureItems.append(media);
        else if (media.lineMediaId)
            _kept.insert(*media.lineMediaId);
    }
    _isCompleting = false;
    _captured.clear();
    _automatic.clear();
    _copies.clear();
    _failed.clear();
    _failures.clear();
    _sendUnaskedHeld();
}

PhotoBlockSession::Phase PhotoBlockSession::phase() const
{
    if (_showGuide)
        return Phase::guide;
    if (_showVideo)
        return Phase::video;
    return Phase::capture;
}

void PhotoBlockSession::startGuides()
{
    const auto &block = _state->block;
    // Nothing left to take: no guide leads to it.
    const bool open = !_captureItems.isEmpty();
    _showGuide = open && (block.guideInfoHtml.has_value() || block.guideInfoImage.has_value());
    _showVideo = open && block.guideVideo.has_value();
}

void PhotoBlockSession::guideDone()
{
    _showGuide = false;
    _showVideo = true;
}

void PhotoBlockSession::videoDone()
{
    _showVideo = false;
}

bool PhotoBlockSession::hasDurableLocalCompletion() const
{
    QSet<qint64> ids;
    for (const auto &media : _state->block.medias)
        if (media.lineMediaId)
            ids.insert(*media.lineMediaId);
    if (ids.isEmpty())
        return false;
    for (qint64 id : ids)
        if (!_kept.contains(id))
            return false;
    return true;
}

QCoro::Task<void> PhotoBlockSession::takeOver(QString file, qint64 mediaId, bool isAutomatic)
{
    if (!_state->itemOf(mediaId)) {
        if (_road == Road::order)
            qCCritical(lcPhotoBlock) << "photo for media" << mediaId << "outside the active block";
        else
            qCWarning(lcPhotoBlock) << "photo for media" << mediaId << "outside the retake step";
        co_return;
    }
    if (_kept.contains(mediaId))
        co_return;
    // On the order road the latest delivery is the one a retry keeps; on a retake the one
    // whose keeping ran.
    if (_road == Road::order || !_registry.contains(mediaId)) {
        _captured[mediaId] = file;
        _automatic[mediaId] = isAutomatic;
    }
    co_await _keepOnce(std::move(file), mediaId, isAutomatic);
}

QCoro::Task<bool> PhotoBlockSession::_keepOnce(QString file, qint64 mediaId, bool isAutomatic)
{
    QPointer<PhotoBlockSession> self(this);
    std::shared_ptr<State> state = _state;
    const Road road = _road;
    const std::optional<BackendPrincipal> owner = BackendPrincipal::signedIn();
    // Built apart from the await (GCC 12 mis-compiles the conversion inside it).
    MediaCapturePersistenceRegistry::Persist persist = [self, state, road, file, mediaId, isAutomatic, owner] {
        return _keep(self, state, road, file, mediaId, isAutomatic, owner);
    };
    QCoro::Task<bool> kept = _registry.persistOnce(mediaId, std::move(persist));
    co_return co_await std::move(kept);
}

QCoro::Task<bool> PhotoBlockSession::_keep(QPointer<PhotoBlockSession> self, std::shared_ptr<State> state, Road road,
                                           QString file, qint64 mediaId, bool isAutomatic,
                                           std::optional<BackendPrincipal> owner)
{
    // This confirmation supersedes the item's earlier ones, also a photo held for it.
    const quint64 keeping = ++_shared().keepings;
    _shared().latest[mediaId] = keeping;
    if (const auto found = _shared().held.find(mediaId); found != _shared().held.end()) {
        forgetPendingPhotoCopy(found->second->folder, mediaId, found->second->recorded);
        _shared().held.erase(found);
    }
    std::exception_ptr failure;
    QString copy;
    QString folder;
    PendingPhotoCopyLock recorded;
    // The current draft holds the mark in memory before it is stored.
    bool marked = false;
    try {
        folder = co_await AppStoragePaths().photoDirectory();
        // Recorded before the copy starts: a program closed meanwhile finishes it at its next start.
        recorded = recordPendingPhotoCopy(folder, {mediaId, file, road == Road::retake, isAutomatic,
                                        photoTitle(state->block, state->itemOf(mediaId)), owner});
        auto progress = std::make_shared<PhotoCopyProgress>();
        if (self)
            self->_savingStarted(mediaId, progress);
        copy = co_await resumeCopyToPhotoFolder(file, mediaId, progress);
        if (self)
            self->_savingEnded(mediaId);
        // A newer confirmation of the item carries the photo.
        if (!_isLatest(mediaId, keeping)) {
            forgetPendingPhotoCopy(folder, mediaId, recorded);
            co_return false;
        }
        // A confirmed photo is stored and queued also after its page went (Back, Esc, the
        // wizard closed): the item waits for it in its draft.
        OrderWizardDataStepMedia *item = state->itemOf(mediaId);
        if (!item && road == Road::order) {
            forgetPendingPhotoCopy(folder, mediaId, recorded);
            co_return false;
        }
        if (!item)
            throw std::logic_error(
                QStringLiteral("Retake media %1 is not selected for this step.").arg(mediaId).toStdString());
        if (!self && _askedElsewhere(road, mediaId)) {
            // A page opened again asks for the item: the photo waits there, with its record.
            auto held = std::make_shared<Held>();
            *held = Held{road, state, mediaId, copy, isAutomatic, owner, folder, std::move(recorded), keeping};
            _shared().held[mediaId] = std::move(held);
            co_return true;
        }
        marked = road == Road::order && self;
        co_await _markKept(self, state, road, mediaId, owner);
        forgetPendingPhotoCopy(folder, mediaId, recorded);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The program is leaving: the record stays for the next start.
        if (qorb::offThreadStopping())
            co_return false;
        if (self)
            self->_savingEnded(mediaId);
        if (!folder.isEmpty())
            forgetPendingPhotoCopy(folder, mediaId, recorded);
        // Given up for a newer confirmation of the item, which carries the photo.
        if (!_isLatest(mediaId, keeping))
            co_return false;
    }
    if (!failure) {
        if (self) {
            self->_copies[mediaId] = copy;
            self->_kept.insert(mediaId);
            self->_failed.remove(mediaId);
            self->_failures.remove(mediaId);
            Q_EMIT self->changed();
        }
        if (_isLatest(mediaId, keeping))
            qorb::runDetached(_queue(road, mediaId, copy, isAutomatic, owner), QStringLiteral("queue photo"));
        co_return true;
    }
    qCCritical(lcPhotoBlock).noquote() << "keeping the photo of media" << mediaId
                                       << "failed:" << qorb::exceptionText(failure);
    if (road == Road::retake)
        reportUnhandled(failure, "order_step_media_retake_page._handleStepDone", "retake_media_processing");
    if (!(self && self->_kept.contains(mediaId))) {
        if (OrderWizardDataStepMedia *item = state->itemOf(mediaId);
            item && item->status == MediaStatus::upload_pending)
            item->status = MediaStatus::pending;
        state->writeBack();
    }
    if (road == Road::order && (self || marked))
        orderWizard().withdrawMediaStatus(mediaId);
    if (!self)
        co_return false;
    self->_failed.insert(mediaId);
    self->_failures[mediaId] = photoCopyFailureOf(failure);
    self->_registry.retry(mediaId);
    Q_EMIT self->changed();
    co_return false;
}

QCoro::Task<void> PhotoBlockSession::_markKept(QPointer<PhotoBlockSession> self, std::shared_ptr<State> state,
                                               Road road, qint64 mediaId, std::optional<BackendPrincipal> owner)
{
    if (OrderWizardDataStepMedia *item = state->itemOf(mediaId))
        item->status = MediaStatus::upload_pending;
    state->writeBack();
    if (road == Road::order && self) {
        co_await orderWizard().storeMediaStatus(mediaId, MediaStatus::upload_pending);
    } else if (road == Road::order) {
        // The wizard may have been left, another one started or another user signed in since:
        // the drafts of the user who confirmed the photo holding the item take the mark, the
        // current one only when it is one of them.
        co_await orderWizard().updateMediaUploadStatus(mediaId, MediaStatus::upload_pending, owner);
    } else if (owner && owner != BackendPrincipal::signedIn()) {
        co_await retakeManager().updateMediaUploadStatus(mediaId, MediaStatus::upload_pending, owner);
    } else {
        // Only this photo's status is stored: the block copy of the others may be older
        // than what their upload outcomes stored.
        co_await retakeManager().persistRetakePhoto(state->block, mediaId, MediaStatus::upload_pending);
    }
}

QCoro::Task<void> PhotoBlockSession::_queue(Road road, qint64 mediaId, QString copy, bool isAutomatic,
                                            std::optional<BackendPrincipal> owner)
{
    // With its owner the upload waits for that user's session, whoever is signed in now.
    if (road == Road::retake) {
        // A refusal leaves the item upload_pending in the retake draft: the next retake
        // reconciliation queues it from the photo folder.
        try {
            const bool queued
                = co_await orderStepMediaRetakeManager().queuedUpload(mediaId, copy, captureMode(isAutomatic), owner);
            qCInfo(lcPhotoBlock) << "retake upload of media" << mediaId << (queued ? "queued" : "not queued");
        } catch (...) {
            qCWarning(lcPhotoBlock).noquote() << "queueing the retake upload of media" << mediaId
                                              << "failed:" << qorb::exceptionText(std::current_exception());
        }
        co_return;
    }
    bool queued = false;
    try {
        queued = co_await orderStepMediaManager().queuedUpload(mediaId, copy, captureMode(isAutomatic), true, owner);
        if (!queued)
            qCWarning(lcPhotoBlock) << "the upload of media" << mediaId << "was not queued";
    } catch (...) {
        qCCritical(lcPhotoBlock).noquote() << "queueing media" << mediaId
                                           << "failed:" << qorb::exceptionText(std::current_exception());
    }
    if (!queued)
        qorb::runDetached(orderStepMediaManager().reconcilePendingUploads(), QStringLiteral("reconcile uploads"));
}

std::optional<int> PhotoBlockSession::savingPercent() const
{
    if (_saving.isEmpty())
        return std::nullopt;
    qint64 copied = 0;
    qint64 total = 0;
    for (const auto &progress : _saving) {
        const qint64 size = progress->total;
        if (size < 0)
            return -1;
        copied += progress->copied;
        total += size;
    }
    return total > 0 ? int(std::min<qint64>(copied * 100 / total, 99)) : 0;
}

void PhotoBlockSession::_savingStarted(qint64 mediaId, std::shared_ptr<PhotoCopyProgress> progress)
{
    _saving[mediaId] = std::move(progress);
    if (!_savingTick) {
        _savingTick = new QTimer(this);
        _savingTick->setInterval(200);
        connect(_savingTick, &QTimer::timeout, this, &PhotoBlockSession::_tickSaving);
    }
    _savingTick->start();
    _tickSaving();
}

void PhotoBlockSession::_savingEnded(qint64 mediaId)
{
    if (!_saving.remove(mediaId))
        return;
    if (_saving.isEmpty() && _savingTick)
        _savingTick->stop();
    _tickSaving();
}

void PhotoBlockSession::_tickSaving()
{
    const std::optional<int> percent = savingPercent();
    if (percent == _savingShown)
        return;
    _savingShown = percent;
    Q_EMIT savingChanged();
}

QCoro::Task<bool> PhotoBlockSession::retryFailed()
{
    if (_isRetrying || (_road == Road::retake && _failed.isEmpty()))
        co_return false;
    _isRetrying = true;
    Q_EMIT changed();
    QPointer<PhotoBlockSession> self(this);
    std::exception_ptr failure;
    bool allKept = true;
    try {
        if (_road == Road::order) {
            // The failed ones all at once, each under the once-only rule; a retried photo
            // counts as manual.
            std::vector<QCoro::Task<bool>> running;
            for (qint64 id : QSet<qint64>(_failed)) {
                if (!_captured.contains(id))
                    allKept = false;
                else
                    running.push_back(_keepOnce(_captured[id], id, false));
            }
            for (auto &task : running) {
                const bool kept = co_await std::move(task);
                allKept = allKept && kept;
            }
        } else {
            // Every delivered photo not kept yet, in the block's order, one after the other,
            // with the capture mode of its delivery.
            const QList<OrderWizardDataStepMedia> medias = _state->block.medias;
            for (const auto &media : medias) {
                if (!self)
                    co_return false;
                const auto id = media.lineMediaId;
                if (!id || !_captured.contains(*id) || _kept.contains(*id) || _registry.contains(*id))
                    continue;
                co_await _keepOnce(_captured[*id], *id, _automatic.value(*id, false));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    _isRetrying = false;
    Q_EMIT changed();
    if (failure)
        std::rethrow_exception(failure);
    co_return _road == Road::order ? allKept && _failed.isEmpty() : hasDurableLocalCompletion();
}

QCoro::Task<PhotoBlockSession::Completion> PhotoBlockSession::complete()
{
    if (_isCompleting)
        co_return Completion::busy;
    _isCompleting = true;
    QPointer<PhotoBlockSession> self(this);
    std::exception_ptr failure;
    bool ready = false;
    try {
        ready = co_await _blockKept();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Completion::notReady;
    if (failure) {
        reportCompletionFailure(failure);
        co_return Completion::failed;
    }
    if (!ready) {
        _isCompleting = false;
        co_return Completion::notReady;
    }
    co_return Completion::ready;
}

QCoro::Task<bool> PhotoBlockSession::_blockKept()
{
    QPointer<PhotoBlockSession> self(this);
    QList<qint64> ids;
    for (const auto &media : _state->block.medias) {
        const bool distinct = media.lineMediaId && !ids.contains(*media.lineMediaId);
        if (!distinct && _road == Road::order)
            throw std::runtime_error("Media block does not have distinct media IDs");
        if (distinct)
            ids.append(*media.lineMediaId);
    }
    // Every running keeping ends first, so that no photo is half stored.
    for (qint64 id : ids) {
        if (!_registry.contains(id))
            continue;
        QCoro::Task<bool> kept = _registry.forMedia(id);
        co_await std::move(kept);
        if (!self)
            co_return false;
    }
    if (ids.isEmpty() && _road == Road::retake)
        co_return false;
    for (qint64 id : ids) {
        if (!_kept.contains(id))
            co_return false;
        if (_copies.contains(id) && !QFileInfo::exists(_copies[id]))
            co_return false;
    }
    co_return true;
}

void PhotoBlockSession::reportCompletionFailure(const std::exception_ptr &failure)
{
    _isCompleting = false;
    const QString text = qorb::exceptionText(failure);
    if (_road == Road::order) {
        qCCritical(lcPhotoBlock).noquote() << "completing the block failed:" << text;
        trackUnhandled(QStringLiteral("MediaBlockTransitionError"), text, "order_step_media_page._handleComplete",
                       "media_block_transition");
        return;
    }
    qCCritical(lcPhotoBlock).noquote() << "completing the retake block failed:" << text;
    reportUnhandled(failure, "order_step_media_retake_page._handleComplete", "retake_completion");
}

void PhotoBlockSession::reportUnhandled(const std::exception_ptr &failure, const char *context, const char *source)
{
    trackUnhandled(qorb::exceptionTypeName(failure), qorb::exceptionText(failure), context, source);
}

void PhotoBlockSession::abandonCompletion()
{
    _isCompleting = false;
}

void PhotoBlockSession::reportAborted(Road road, int position)
{
    qCCritical(lcPhotoBlock) << "the page left the screen before block" << position << "was done";
    if (road == Road::order)
        trackUnhandled(QStringLiteral("NavigationAborted"),
                       QStringLiteral("Widget unmounted before media block navigation"),
                       "order_step_media_page._handleComplete", "media_block_transition");
    else
        trackUnhandled(QStringLiteral("NavigationAborted"),
                       QStringLiteral("Widget unmounted before retake block navigation"),
                       "order_step_media_retake_page._handleComplete", "retake_block_transition");
}

PhotoBlockSession::Route PhotoBlockSession::leaveBlock()
{
    const int position = _state->position;
    const int total = int(_state->blocks.size());
    // On the order road the blocks whose photos were all confirmed before are passed over.
    const int next = _road == Road::order ? _nextOpenBlock(position + 1) : position + 1;
    const bool further = next >= 0 && next < total;
    Json parameters = Json::object();
    QString event;
    if (_road == Road::order) {
        event = QStringLiteral("media_block_completed");
        parameters["block_index"] = position;
        parameters["total_blocks"] = total;
        parameters["order_id"] = orderWizard().orderId().value();
        if (!further)
            parameters["all_blocks_done"] = 1;
    } else {
        event = QStringLiteral("retake_step_completed");
        parameters["step_index"] = position;
        parameters["total_steps"] = total;
        const auto &order = orderManager().currentOrder().value();
        parameters["order_id"] = order ? order->id : -1;
        parameters["serial_number"] = order ? order->serialNumber.toStdString() : std::string();
        if (!further)
            parameters["all_steps_done"] = 1;
    }
    activityTracker().trackEvent(event, parameters);
    if (!further)
        return Route::finished;
    // The order road goes on in the same session; a retake's next block gets a session of its own.
    if (_road == Road::order) {
        _state->position = next;
        _startBlock();
    }
    return Route::nextBlock;
}
