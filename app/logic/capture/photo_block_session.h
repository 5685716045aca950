#pragma once

#include "logic/capture/media_capture_persistence.h"
#include "logic/drafts/order_wizard_data.h"
#include "logic/session/backend_principal.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

// The photos of capture blocks taken over one block at a time: which block is active and
// which of its screens (guide, video, capture) comes next, each delivered photo kept once
// per media id (copied into the photo folder, its item marked upload_pending and stored,
// its upload queued), the retry of photos whose keeping failed, the block's completion and
// where the road goes after it. It is the only writer of its blocks' photo statuses; the
// upload outcomes reach the drafts through their managers. A keeping outlives the session: a
// photo confirmed before its page went is stored in the drafts holding its item and queued all
// the same. A photo carries the user who confirmed it: it is marked in that user's drafts and
// queued for that user's session only. The sessions of the program share their keepings: the
// latest confirmation of an item supersedes an earlier one that has not queued yet, and a photo
// kept after its page went waits while another page asks for its item again (a photo confirmed
// there replaces it; it is sent once no page asks). A page draws from it and acts on
// the answers of its tasks; it tells of changes by `changed`.
class PhotoBlockSession : public QObject {
    Q_OBJECT
public:
    // The order wizard's blocks (one page over all of them; the status is stored in the
    // wizard's draft) or a retake's blocks (a page per block; stored in the retake draft).
    enum class Road { order, retake };
    enum class Phase { guide, video, capture };
    enum class Completion { busy, notReady, ready, failed };
    enum class Route { nextBlock, finished };

    // `active` is the block the session starts on; it is looked up in `blocks`. On the order
    // road the session passes over blocks whose photos were all confirmed before.
    PhotoBlockSession(Road road, OrderWizardDataStep active, QList<OrderWizardDataStep> blocks,
                      QObject *parent = nullptr);
    ~PhotoBlockSession() override;

    // "camera_auto", "camera_manual" and "camera_both" are capture modes.
    static bool isCaptureMode(const std::optional<QString> &mode);

    Road road() const { return _road; }
    const QList<OrderWizardDataStep> &blocks() const { return _state->blocks; }
    const OrderWizardDataStep &activeBlock() const { return _state->block; }
    // The active block's place in `blocks`; -1 when it is not there.
    int activeIndex() const { return _state->position; }
    // The items to photograph: those that were pending when the block started (a photo
    // confirmed before, on a page left since, counts as completed).
    const QList<OrderWizardDataStepMedia> &captureItems() const { return _captureItems; }

    Phase phase() const;
    // The guide screen first when the block has guide information, then the video screen
    // when it has a guide video, then the capture.
    void startGuides();
    // The guide's Next (on to the video) and the video's Initiate (on to the capture).
    void guideDone();
    void videoDone();

    QSet<qint64> failedMediaIds() const { return _failed; }
    // Why the keeping of a failed photo failed (other when it did not).
    PhotoCopyFailure failureOf(qint64 mediaId) const { return _failures.value(mediaId, PhotoCopyFailure::other); }
    // Kept in this session, or not pending when the block started.
    QSet<qint64> completedMediaIds() const { return _kept; }
    // While a kept photo is copied into the photo folder: how far, in percent (-1 when the
    // source's size is not known); nothing otherwise.
    std::optional<int> savingPercent() const;
    bool isCompleting() const { return _isCompleting; }
    bool isRetrying() const { return _isRetrying; }
    // Every item of the block with a media id is kept (false without one).
    bool hasDurableLocalCompletion() const;

    // Takes a delivered photo over, once per media id: a photo for an item outside the block
    // or already kept is ignored, one while the same item's photo is being kept waits for that
    // keeping. Never fails: a failed keeping puts the item back to pending and its id among
    // the failed ones.
    QCoro::Task<void> takeOver(QString file, qint64 mediaId, bool isAutomatic);
    // Keeps again the photos that were delivered and are not kept (the order road the failed
    // ones at once, as manual photos; a retake one after the other in the block's order, each
    // with its delivery's capture mode); true when the block may be completed now.
    QCoro::Task<bool> retryFailed();
    // Starts the block's completion: waits for every running keeping and answers whether
    // the block can be left (ready; the completion then runs until `leaveBlock` or
    // `abandonCompletion`). A failure is logged and reported, and answered as failed.
    QCoro::Task<Completion> complete();
    // Ends a ready completion without leaving (the page cannot leave).
    void abandonCompletion();
    // A completion that failed after it was ready: logged and reported, and ended.
    void reportCompletionFailure(const std::exception_ptr &failure);
    // The page went before the ready block at `position` could be left.
    static void reportAborted(Road road, int position);
    // Sends "unhandled_error" for a failure met in `context`.
    static void reportUnhandled(const std::exception_ptr &failure, const char *context, const char *source);
    // Leaves a ready block: reports it and answers where the road goes. On the order road the
    // next block becomes the active one.
    Route leaveBlock();

Q_SIGNALS:
    // A keeping ended, or a retry started or ended.
    void changed();
    // savingPercent changed.
    void savingChanged();

private:
    // The blocks and the active block's copy; a keeping that outlives the session still
    // finds the block it keeps into.
    struct State {
        QList<OrderWizardDataStep> blocks;
        OrderWizardDataStep block;
        int position = -1;

        OrderWizardDataStepMedia *itemOf(qint64 mediaId)
        {
            for (auto &media : block.medias)
                if (media.lineMediaId == mediaId)
                    return &media;
            return nullptr;
        }
        void writeBack()
        {
            if (position >= 0 && position < blocks.size())
                blocks[position] = block;
        }
    };
    struct Held;
    struct Shared;
    static Shared &_shared();
    static QCoro::Task<bool> _keep(QPointer<PhotoBlockSession> self, std::shared_ptr<State> state, Road road,
                                   QString file, qint64 mediaId, bool isAutomatic, std::optional<BackendPrincipal> owner);
    // Marks a kept photo's item upload_pending in its block and where it is stored.
    static QCoro::Task<void> _markKept(QPointer<PhotoBlockSession> self, std::shared_ptr<State> state, Road road,
                                       qint64 mediaId, std::optional<BackendPrincipal> owner);
    static QCoro::Task<void> _queue(Road road, qint64 mediaId, QString copy, bool isAutomatic,
                                    std::optional<BackendPrincipal> owner);
    // Whether the keeping numbered `keeping` is still the item's latest.
    static bool _isLatest(qint64 mediaId, quint64 keeping);
    // Whether a live session other than `except` still asks for the item.
    static bool _askedElsewhere(Road road, qint64 mediaId, const PhotoBlockSession *except = nullptr);
    // Sends the held photos whose items no live session asks for any more.
    static void _sendUnaskedHeld();
    static QCoro::Task<void> _sendHeld(std::shared_ptr<Held> held);
    QCoro::Task<bool> _keepOnce(QString file, qint64 mediaId, bool isAutomatic);
    QCoro::Task<bool> _blockKept();
    // A block item still waiting for its photo.
    static bool _isOpen(const OrderWizardDataStepMedia &media);
    // The first block from `from` on with an item still open; -1 when none has.
    int _nextOpenBlock(int from) const;
    void _startBlock();
    void _savingStarted(qint64 mediaId, std::shared_ptr<PhotoCopyProgress> progress);
    void _savingEnded(qint64 mediaId);
    void _tickSaving();

    Road _road;
    std::shared_ptr<State> _state;
    QList<OrderWizardDataStepMedia> _captureItems;
    MediaCapturePersistenceRegistry _registry;
    QMap<qint64, QString> _captured;
    QMap<qint64, bool> _automatic;
    QMap<qint64, QString> _copies;
    QMap<qint64, std::shared_ptr<PhotoCopyProgress>> _saving;
    QTimer *_savingTick = nullptr;
    std::optional<int> _savingShown;
    QSet<qint64> _failed;
    QMap<qint64, PhotoCopyFailure> _failures;
    QSet<qint64> _kept;
    bool _showGuide = false;
    bool _showVideo = false;
    bool _isCompleting = false;
    bool _isRetrying = false;
};
