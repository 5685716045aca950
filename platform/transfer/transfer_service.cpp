/*
 * Runs a queue of file uploads whose state is mirrored in a record file. enqueue() checks a task,
 * writes its row and asks for a scheduling pass; schedule() fills the free lanes and dispatch()
 * hands each job to the engine on its own thread. The engine's signals come back through the
 * context object, and onFinished() turns an outcome into a final status or a wait for another try.
 * The queue state has no lock, so it must be touched on the service's thread alone. Updates leave
 * through an outbox that is emptied after a commit of the rows they tell of.
 */
#include "platform/transfer/transfer_service.h"

#include "platform/logging.h"
#include "platform/transfer/transfer_engine.h"
#include "platform/transfer/transfer_record_store.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace qorb {

namespace {

// Record files served by a live service of this process.
std::mutex gOpenFilesMutex;
// Needs the mutex because open() claims a path from a thread of its own.
std::set<QString> gOpenFiles;

std::chrono::milliseconds defaultRetryDelay(int n)
{
    // Doubles from one second up to a minute: n = 1 gives 1000 ms, n = 4 gives 8000, and n = 7
    // gives 64000, cut to 60000. Capping the shift at 6 keeps a large n from overflowing; n must
    // be at least 1, since a negative shift is undefined.
    return std::chrono::milliseconds(std::min(60'000, 1000 << std::min(n - 1, 6)));
}

// Marks the record file as served by this process; throws std::logic_error when it is already.
void claimRecordFile(const QString &path)
{
    std::lock_guard lock(gOpenFilesMutex);
    // Test and insertion are one step under the lock, so two threads cannot both claim a path.
    if (!gOpenFiles.insert(path).second)
        throw std::logic_error("a transfer service already serves " + path.toStdString());
}

void releaseRecordFile(const QString &path)
{
    std::lock_guard lock(gOpenFilesMutex);
    gOpenFiles.erase(path);
}

bool isCredentialHeader(const QString &name)
{
    return name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The record file, opened and read; its path is claimed for this process.
struct TransferService::Opened {
    std::unique_ptr<TransferRecordStore> store;
    std::vector<StoredTransfer> rows;

    // Claims the file, opens and reads it; the claim is given back when that fails.
    static std::unique_ptr<Opened> claimAndOpen(const QString &directory)
    {
        const QString path = TransferRecordStore::pathIn(directory);
        // Claimed before the store touches the file. The call stays outside the try: when it
        // throws, the claim belongs to another service and must not be released here.
        claimRecordFile(path);
        try {
            auto opened = std::make_unique<Opened>();
            opened->store = std::make_unique<TransferRecordStore>(directory);
            opened->rows = opened->store->load();
            return opened;
        } catch (...) {
            releaseRecordFile(path);
            throw;
        }
    }
};

struct TransferService::Impl {
    struct Entry {
        StoredTransfer row;
        // Place in the queue, oldest lowest. It is not part of the row; load() numbers the rows
        // afresh at each start.
        qint64 seq = 0;
        // Failed tries in this run only; after a restart a task has its full number of retries
        // again.
        int failures = 0;
        bool retryDue = true; // false while a waitingToRetry task sits out its delay
        // Kept in memory only: those of the last attempt, and those refused as expired.
        TransferPairs sentCredentials;
        // No value means nothing was refused. That differs from an empty list, since an attempt
        // sent without credentials can be refused too.
        std::optional<TransferPairs> refusedCredentials;
    };

    TransferServiceOptions options;
    std::unique_ptr<TransferRecordStore> owned;
    // Bound to *owned, so `owned` must stay declared before it: members are initialized in
    // declaration order.
    TransferRecordStore &store;
    QObject context; // receiver of the engine's signals and timers, on the service's thread
    QThread thread;
    TransferEngine *engine = nullptr;

    std::map<QString, Entry> entries;
    qint64 nextSeq = 0;
    // Jobs handed to the engine and not yet reported finished; raised in dispatch(), lowered in
    // onFinished().
    int running = 0;
    bool tracking = false;
    bool scheduleQueued = false;
    TransferHeaderProvider headerProvider;

    std::shared_ptr<std::function<void(const TransferUpdate &)>> listener;
    // Status updates posted while nobody listened. Progress updates are dropped in that case.
    std::vector<TransferStatusUpdate> held;
    std::vector<TransferUpdate> outbox;

    Impl(TransferServiceOptions o, std::unique_ptr<TransferRecordStore> s)
        : options(std::move(o)), owned(std::move(s)), store(*owned)
    {
        if (!options.retryDelay)
            options.retryDelay = defaultRetryDelay;
        // With zero lanes or fewer, schedule() would send nothing.
        options.maxParallel = std::max(1, options.maxParallel);
    }

    // The writes of one turn of the event loop go to the record file together, at the end
    // of the turn and before any update that tells of them is delivered.
    void write(Entry &e, bool fresh = false)
    {
        if (!store.inBatch()) {
            store.beginBatch();
            QTimer::singleShot(0, &context, [this] { commitWrites(); });
        }
        // Once set, the flag stays with the row, so a task queued before trackTasks() becomes
        // tracked at its next write. This has to come before the choice below, where an untracked
        // task with a final status loses its row.
        e.row.tracked = e.row.tracked || tracking;
        if (fresh)
            store.insert(e.row);
        else if (isFinalTransferStatus(e.row.record.status) && !e.row.tracked)
            store.remove(e.row.record.task.taskId);
        else
            store.update(e.row);
    }

    void commitWrites()
    {
        // Caught here because this runs from timers, and exceptions must not pass through Qt's
        // event loop.
        try {
            store.commitBatch();
        } catch (const std::exception &ex) {
            // The tasks still run; a task whose record is missing is queued again by the
            // owner's reconciliation at the next start.
            qCWarning(lcPlatform) << "Transfer records not written:" << ex.what();
        }
    }

    // Unfinished rows go back to enqueued and finished ones stay as they are; no update is posted
    // for either.
    void load(std::vector<StoredTransfer> rows)
    {
        for (auto &row : rows) {
            Entry e;
            e.row = std::move(row);
            e.seq = nextSeq++;
            const TransferStatus s = e.row.record.status;
            if (!isFinalTransferStatus(s)) {
                // Interrupted by the end of the last run: send again.
                if (s != TransferStatus::enqueued)
                    qCInfo(lcPlatform) << "Transfer" << e.row.record.task.taskId << "was" << transferStatusName(s)
                                       << "at the last stop; queued again";
                e.row.record.status = TransferStatus::enqueued;
                e.row.record.progress = 0;
                write(e);
            }
            entries[e.row.record.task.taskId] = std::move(e);
        }
        queueSchedule();
    }

    // Changes, records and announces a status, in that order. A final status erases the entry of
    // an untracked task, so the caller must not use `e`, or a reference into it, afterwards. When
    // the write throws, the new status still stands in memory and is announced.
    void setStatus(Entry &e, TransferStatus status, std::optional<TransferException> exception = std::nullopt)
    {
        e.row.record.status = status;
        // A status given without an exception clears the one left by an earlier try.
        e.row.record.exception = std::move(exception);
        if (status == TransferStatus::complete)
            e.row.record.progress = 1.0;
        try {
            write(e);
        } catch (const std::exception &ex) {
            qCWarning(lcPlatform) << "Transfer record of" << e.row.record.task.taskId << "not written:" << ex.what();
        }
        announce(e);
        if (isFinalTransferStatus(status) && !e.row.tracked)
            entries.erase(e.row.record.task.taskId);
    }

    void announce(const Entry &e)
    {
        const TransferUpdates wanted = e.row.record.task.updates;
        if (wanted == TransferUpdates::status || wanted == TransferUpdates::statusAndProgress)
            post(TransferStatusUpdate{e.row.record.task, e.row.record.status, e.row.record.exception});
    }

    void post(TransferUpdate update)
    {
        if (!listener) {
            if (auto *s = std::get_if<TransferStatusUpdate>(&update))
                held.push_back(std::move(*s));
            return;
        }
        outbox.push_back(std::move(update));
        // Only the first update queues a flush; those posted before it runs share it.
        if (outbox.size() == 1)
            QTimer::singleShot(0, &context, [this] { flush(); });
    }

    void flush()
    {
        commitWrites();
        // Emptied before delivery: a listener may cause new updates, which then queue a flush of
        // their own instead of growing the list being walked.
        auto batch = std::exchange(outbox, {});
        for (auto &update : batch) {
            // Asked again for each update, because the listener may have unsubscribed during the
            // one before.
            if (!listener) {
                if (auto *s = std::get_if<TransferStatusUpdate>(&update))
                    held.push_back(std::move(*s));
                continue;
            }
            // This copy keeps the function alive while it runs, even if it drops its own
            // subscription.
            auto keep = listener;
            (*keep)(update);
        }
    }

    void queueSchedule()
    {
        if (scheduleQueued)
            return;
        scheduleQueued = true;
        QTimer::singleShot(0, &context, [this] {
            // Cleared before the pass, so that a request made during it queues another one.
            scheduleQueued = false;
            schedule();
        });
    }

    // Scans the entries for the ready one with the lowest priority number, then the lowest seq:
    // priority 0 with seq 9 goes before priority 5 with seq 2. Null when nothing is ready.
    Entry *nextReady(const QSet<QString> &skipped)
    {
        Entry *best = nullptr;
        for (auto &[id, e] : entries) {
            const TransferStatus s = e.row.record.status;
            const bool ready = s == TransferStatus::enqueued || (s == TransferStatus::waitingToRetry && e.retryDue);
            if (!ready || skipped.contains(id))
                continue;
            const TransferTask &t = e.row.record.task;
            if (!best || t.priority < best->row.record.task.priority
                || (t.priority == best->row.record.task.priority && e.seq < best->seq))
                best = &e;
        }
        return best;
    }

    void schedule()
    {
        // Tasks passed over in this pass for want of usable credentials. Their status does not
        // change, so without this set nextReady() would return the same one endlessly.
        QSet<QString> waitingForOwner;
        while (running < options.maxParallel) {
            Entry *e = nextReady(waitingForOwner);
            if (!e)
                return;
            const TransferTask &task = e->row.record.task;
            // Looked up at sending time, since the file may have gone while the task was queued. A
            // missing file fails the task at once, without taking a lane.
            if (!QFileInfo(task.filePath()).isFile()) {
                const QString cause = QStringLiteral("File not found: %1").arg(task.filePath());
                qCWarning(lcPlatform) << "Transfer" << task.taskId << "failed:" << cause;
                setStatus(*e, TransferStatus::failed, TransferException{cause, 0});
                continue;
            }
            // Without a provider the task is sent with no credentials. That is not the same as no
            // value, by which a provider says that the owner has no session.
            std::optional<TransferPairs> credentials = TransferPairs{};
            if (headerProvider)
                credentials = headerProvider(task);
            // The refused credentials would only be sent in vain again. When none were refused,
            // the right side has no value and equals no list.
            if (!credentials || credentials == e->refusedCredentials) {
                waitingForOwner.insert(task.taskId);
                continue;
            }
            dispatch(*e, *credentials);
        }
    }

    void dispatch(Entry &e, const TransferPairs &credentials)
    {
        const TransferTask &task = e.row.record.task;
        TransferJob job;
        job.taskId = task.taskId;
        job.url = task.url;
        job.method = task.method;
        for (const auto &[name, value] : task.headers)
            job.headers.append({name.toUtf8(), value.toUtf8()});
        for (const auto &[name, value] : credentials)
            job.headers.append({name.toUtf8(), value.toUtf8()});
        job.fields = task.fields;
        job.fileField = task.fileField;
        job.filePath = task.filePath();
        job.filename = task.filename;
        job.timeout = options.transferTimeout;
        job.answerTimeout = options.answerTimeout;
        // Lane and status are taken before the job is posted: schedule() goes straight on with its
        // loop and could otherwise pick this entry again or exceed maxParallel.
        ++running;
        // Remembered per attempt, because by the time of a refusal the provider may already give
        // others.
        e.sentCredentials = credentials;
        e.refusedCredentials.reset();
        e.row.record.progress = 0;
        setStatus(e, TransferStatus::running);
        qCDebug(lcPlatform) << "Transfer" << job.taskId << "started";
        // The job is captured by copy, as it is used later and on the engine's thread.
        QMetaObject::invokeMethod(engine, [engine = engine, job] { engine->start(job); }, Qt::QueuedConnection);
    }

    void onProgress(const QString &taskId, qint64 sent, qint64 total)
    {
        auto it = entries.find(taskId);
        // Progress counts only while the task runs, so a signal arriving otherwise cannot alter a
        // recorded outcome.
        if (it == entries.end() || it->second.row.record.status != TransferStatus::running)
            return;
        Entry &e = it->second;
        // Kept in memory without a write, which spares the file one write per signal.
        e.row.record.progress = double(sent) / double(total);
        const TransferUpdates wanted = e.row.record.task.updates;
        if (wanted == TransferUpdates::progress || wanted == TransferUpdates::statusAndProgress)
            post(TransferProgressUpdate{e.row.record.task, e.row.record.progress});
    }

    void onFinished(const QString &taskId, const TransferAttempt &attempt)
    {
        // The freed lane takes its next file before this one's outcome is recorded: the
        // engine would otherwise wait for that write and a turn of the event loop.
        --running;
        // This entry still has the status running here, so the pass cannot pick it again.
        schedule();
        auto it = entries.find(taskId);
        if (it == entries.end())
            return;
        Entry &e = it->second;
        // A file error is final at once, whatever retries are left.
        if (attempt.kind == TransferAttempt::Kind::fileError) {
            qCWarning(lcPlatform) << "Transfer" << taskId << "failed:" << attempt.error;
            setStatus(e, TransferStatus::failed, TransferException{attempt.error, 0});
            return;
        }
        const bool answered = attempt.kind == TransferAttempt::Kind::answered;
        // Statuses 200 through 206 count as delivered only without a refusal; a 200 with one goes
        // on to the checks below.
        if (answered && attempt.httpStatus >= 200 && attempt.httpStatus <= 206 && attempt.refusal.isEmpty()) {
            setStatus(e, TransferStatus::complete);
            return;
        }
        if (answered && !attempt.refusal.isEmpty())
            qCWarning(lcPlatform) << "Transfer" << taskId << "was answered" << attempt.httpStatus << "with"
                                  << attempt.refusal << "; not delivered";
        if (answered && attempt.sessionExpired) {
            qCWarning(lcPlatform) << "Transfer" << taskId << "was refused for an expired session; it waits for new credentials";
            // No failure is counted and retryDue stays true, so what holds the task back is the
            // comparison with these credentials in schedule().
            e.refusedCredentials = std::exchange(e.sentCredentials, {});
            setStatus(e, TransferStatus::waitingToRetry,
                      TransferException{QStringLiteral("Session expired (HTTP status %1)").arg(attempt.httpStatus),
                                        attempt.httpStatus, true});
            // Credentials renewed while it ran are other credentials already.
            queueSchedule();
            return;
        }
        // Final on the first such answer, without a retry.
        if (answered && attempt.httpStatus == 404) {
            setStatus(e, TransferStatus::notFound, TransferException{QStringLiteral("HTTP status 404"), 404});
            return;
        }
        const QString answer = attempt.refusal.isEmpty()
                                   ? QStringLiteral("HTTP status %1").arg(attempt.httpStatus)
                                   : QStringLiteral("HTTP status %1 with %2").arg(attempt.httpStatus).arg(attempt.refusal);
        const TransferException cause =
            answered ? TransferException{answer, attempt.httpStatus} : TransferException{attempt.error, 0};
        ++e.failures;
        // With retries = 3 and the default delay, the first three failures lead to waits of 1, 2
        // and 4 seconds; the fourth makes 4 > 3 and ends the task.
        if (e.failures > e.row.record.task.retries) {
            qCWarning(lcPlatform) << "Transfer" << taskId << "failed after" << e.failures << "tries:" << cause.description;
            setStatus(e, TransferStatus::failed, cause);
            return;
        }
        qCInfo(lcPlatform) << "Transfer" << taskId << "try" << e.failures << "failed:" << cause.description;
        // A waiting task whose flag is true is ready at once, so the delay would be skipped
        // without this.
        e.retryDue = false;
        setStatus(e, TransferStatus::waitingToRetry, cause);
        // Takes the id and not the entry, which is looked up again when the delay ends. Bound to
        // the context, the timer does not fire after the service is gone.
        QTimer::singleShot(options.retryDelay(e.failures), &context, [this, taskId] {
            auto again = entries.find(taskId);
            if (again == entries.end() || again->second.row.record.status != TransferStatus::waitingToRetry)
                return;
            again->second.retryDue = true;
            schedule();
        });
    }
};

TransferService::TransferService(TransferServiceOptions options)
    : TransferService(options, Opened::claimAndOpen(options.databaseDirectory))
{
}

TransferService::TransferService(TransferServiceOptions options, std::unique_ptr<Opened> opened)
    : _d(std::make_unique<Impl>(std::move(options), std::move(opened->store)))
{
    _d->engine = new TransferEngine;
    _d->engine->moveToThread(&_d->thread);
    _d->thread.setObjectName(QStringLiteral("transfers"));
    // The engine lives on another thread than the context, so its signals arrive through the
    // context's event loop and the handlers need no lock.
    QObject::connect(_d->engine, &TransferEngine::progress, &_d->context,
                     [d = _d.get()](const QString &id, qint64 sent, qint64 total) { d->onProgress(id, sent, total); });
    QObject::connect(_d->engine, &TransferEngine::finished, &_d->context,
                     [d = _d.get()](const QString &id, const TransferAttempt &a) { d->onFinished(id, a); });
    _d->thread.start();
    // The initializer list took only the store out of `opened`; the rows are still there.
    _d->load(std::move(opened->rows));
}

QCoro::Task<std::unique_ptr<TransferService>> TransferService::open(TransferServiceOptions options)
{
    // Shared because Opened holds a unique_ptr and cannot be copied, while a future's result may
    // have to be.
    QPromise<std::shared_ptr<Opened>> promise;
    QFuture<std::shared_ptr<Opened>> future = promise.future();
    std::thread([promise = std::move(promise), directory = options.databaseDirectory]() mutable {
        promise.start();
        try {
            promise.addResult(std::shared_ptr<Opened>(Opened::claimAndOpen(directory)));
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it travels
            // through the promise.
            promise.setException(std::current_exception());
        }
        promise.finish();
    }).detach();
    // Rethrows what the opening threw.
    std::shared_ptr<Opened> opened = co_await future;
    // The claim made on the other thread passes to the new service, whose destructor gives it
    // back.
    co_return std::unique_ptr<TransferService>(
        new TransferService(std::move(options), std::make_unique<Opened>(std::move(*opened))));
}

TransferService::~TransferService()
{
    // The engine is deleted on the thread it lives on. The call needs that thread's event loop, so
    // it must come before quit(), and it would deadlock if made from that thread itself.
    QMetaObject::invokeMethod(_d->engine, [engine = _d->engine] { delete engine; }, Qt::BlockingQueuedConnection);
    _d->thread.quit();
    _d->thread.wait();
    releaseRecordFile(_d->store.path());
}

bool TransferService::enqueue(TransferTask task, QString *why)
{
    auto refuse = [&](const QString &reason) {
        qCWarning(lcPlatform) << "Transfer" << task.taskId << "refused:" << reason;
        if (why)
            *why = reason;
        return false;
    };
    if (const auto problem = transferTaskProblem(task))
        return refuse(*problem);
    // Taken out before the row is built, so they do not reach the record file; dispatch() adds the
    // provider's credentials instead.
    const auto dropped = task.headers.removeIf( [](const auto &h) { return isCredentialHeader(h.first); });
    if (dropped > 0)
        qCWarning(lcPlatform) << "Transfer" << task.taskId << "carried credential headers; they are not kept";
    // An id may be used again once its task has a final status; the new row and entry then replace
    // the old ones.
    if (auto it = _d->entries.find(task.taskId);
        it != _d->entries.end() && !isFinalTransferStatus(it->second.row.record.status))
        return refuse(QStringLiteral("Task %1 is already queued").arg(task.taskId));

    Impl::Entry e;
    e.row.record.task = std::move(task);
    e.row.record.status = TransferStatus::enqueued;
    e.seq = _d->nextSeq++;
    try {
        // Written before the entry joins the map, so a throw leaves the queue as it was. The
        // commit comes later, so a result of true does not promise that the row is in the file.
        _d->write(e, true);
    } catch (const std::exception &ex) {
        return refuse(QString::fromUtf8(ex.what()));
    }
    const QString id = e.row.record.task.taskId;
    auto &entry = _d->entries[id] = std::move(e);
    _d->announce(entry); // written above already
    _d->queueSchedule();
    return true;
}

void TransferService::trackTasks()
{
    _d->tracking = true;
}

QList<TransferRecord> TransferService::allRecords() const
{
    std::vector<const Impl::Entry *> kept;
    for (const auto &[id, e] : _d->entries) {
        if (e.row.tracked)
            kept.push_back(&e);
    }
    // The map is ordered by task id, so the age order has to be restored from seq.
    std::sort(kept.begin(), kept.end(), [](auto *a, auto *b) { return a->seq < b->seq; });
    QList<TransferRecord> out;
    for (const auto *e : kept)
        out.append(e->row.record);
    return out;
}

Subscription TransferService::listenUpdates(std::function<void(const TransferUpdate &)> listener)
{
    if (_d->listener)
        throw std::logic_error("the transfer update stream has a listener already");
    auto shared = std::make_shared<std::function<void(const TransferUpdate &)>>(std::move(listener));
    _d->listener = shared;
    std::weak_ptr<std::function<void(const TransferUpdate &)>> weak = shared;
    Impl *d = _d.get();
    QPointer<QObject> alive(&_d->context);
    return Subscription([d, alive, weak] {
        // `alive` is tested before `d` is used, as the subscription may outlive the service. The
        // comparison keeps an old subscription from removing a listener installed after its own.
        if (alive && d->listener == weak.lock())
            d->listener.reset();
    });
}

void TransferService::resumeFromBackground()
{
    // Without a listener post() would only put the updates back into `held`.
    if (!_d->listener)
        return;
    // Attaching a listener does not deliver these; this call does, by way of the outbox and so on
    // a later turn of the event loop.
    for (auto &update : std::exchange(_d->held, {}))
        _d->post(std::move(update));
}

void TransferService::setHeaderProvider(TransferHeaderProvider provider)
{
    _d->headerProvider = std::move(provider);
    // Tasks passed over under the previous provider may be sendable with the new one.
    _d->queueSchedule();
}

void TransferService::credentialsChanged()
{
    _d->queueSchedule();
}

QString TransferService::setAsideRecordFile() const
{
    return _d->store.setAsidePath();
}

} // namespace qorb
