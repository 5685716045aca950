/*
 * Exercises the upload service end to end: tasks go in through enqueue, HTTP exchanges run against
 * servers the tests start themselves, and status updates come back through a listener that the
 * fixture sorts by task id. The upload tests run the Qt event loop until a task reaches a final
 * status, then compare the whole status sequence with what the server received and what the
 * records hold. Others reopen a service on the same folder, read the SQLite file over connections
 * of their own, or drive the record store without a service. Only one service may hold a record
 * file, so a test must destroy the first before starting another on the fixture's folder.
 */
#include "platform/transfer/transfer_record_store.h"
#include "platform/transfer/transfer_service.h"

#include "fake_http_server.h"
#include "wait_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>

using namespace qorb;
using namespace std::chrono_literals;

namespace {

// A record folder, a photo and a service over them; status updates collected per task.
class TransferServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The 2048 bytes match the Known-Content-Length value that the credentials test sends with
        // this photo.
        photo = writeFile(QStringLiteral("4711.jpg"), QByteArray(2048, 'x'));
    }

    // An existing file of that name is truncated. The QFile closes as the function returns, so the
    // bytes are written out before the caller uses the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // Every call names the same database folder, which is how a test reopens the records of an
    // earlier service or provokes a clash over them.
    TransferServiceOptions options(std::chrono::milliseconds timeout = 5s)
    {
        TransferServiceOptions o;
        o.databaseDirectory = dir.filePath(QStringLiteral("db"));
        o.transferTimeout = timeout;
        // The delay ignores its argument, so that repeated attempts add next to nothing to a
        // test's run time.
        o.retryDelay = [](int) { return 1ms; };
        return o;
    }

    // The listener fills the fixture's maps, so updates of a restarted service land in the same
    // place as those of the one before. Tests that need a listener of their own, or none for a
    // while, construct the service directly.
    std::unique_ptr<TransferService> start(TransferServiceOptions o)
    {
        auto s = std::make_unique<TransferService>(std::move(o));
        subscription = s->listenUpdates([this](const TransferUpdate &u) {
            // get_if yields null for the other kinds of update, which are skipped here.
            if (const auto *status = std::get_if<TransferStatusUpdate>(&u)) {
                statuses[status->task.taskId].push_back(status->status);
                // A status without an exception leaves the entry alone, so the map keeps the last
                // cause reported for the task.
                if (status->exception)
                    causes[status->task.taskId] = status->exception->description;
            }
        });
        return s;
    }

    TransferTask task(const QString &id, const QString &url, const QString &file = {})
    {
        const QFileInfo info(file.isEmpty() ? photo : file);
        TransferTask t;
        t.taskId = id;
        t.url = url;
        t.fields = {{QStringLiteral("res_id"), id}};
        t.fileField = QStringLiteral("ufile");
        t.baseDirectory = QStringLiteral("/");
        t.directory = info.absolutePath();
        t.filename = info.fileName();
        // Two retries allow three attempts in all: the first run and two more.
        t.retries = 2;
        t.owner = QStringLiteral("A");
        return t;
    }

    // Runs the event loop while it polls, which lets updates arrive, and returns false once the
    // time is up. The emptiness check must come first, because the lookup creates an empty list
    // for an id without updates and back() needs an element. Only the last status counts, so an id
    // that has already finished returns at once.
    bool waitFinal(const QString &id, int ms = 8000)
    {
        return QTest::qWaitFor([&] { return !statuses[id].empty() && isFinalTransferStatus(statuses[id].back()); },
                               ms);
    }

    QTemporaryDir dir;
    QString photo;
    // Outlives a service held by a test body, since the body's locals are destroyed before the
    // fixture's members.
    Subscription subscription;
    std::map<QString, std::vector<TransferStatus>> statuses;
    std::map<QString, QString> causes;
};

using S = TransferStatus;

// Only the immediate answer of enqueue is checked, so the accepted tasks need no server behind
// their address.
TEST_F(TransferServiceTest, RefusesPrioritiesAndRetriesOutOfRange)
{
    struct Case {
        const char *name;
        int priority;
        int retries;
        const char *refusal; // nullptr: accepted
    } cases[] = {
        {"priority 11", 11, 1, "Priority must be 0 <= priority <= 10"},
        {"priority -1", -1, 1, "Priority must be 0 <= priority <= 10"},
        {"retries 0", 5, 0, "Number of retries must be in range 1 through 10"},
        {"retries 11", 5, 11, "Number of retries must be in range 1 through 10"},
        {"bounds 0 and 1", 0, 1, nullptr},
        {"bounds 10 and 10", 10, 10, nullptr},
    };
    auto service = start(options());
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id per case keeps a result from depending on a task that an earlier case left in
        // the service.
        TransferTask t = task(QString::number(++n), QStringLiteral("http://127.0.0.1:1/x"));
        t.priority = c.priority;
        t.retries = c.retries;
        QString why;
        EXPECT_EQ(service->enqueue(t, &why), c.refusal == nullptr);
        // An accepted task must leave the reason empty; QString compares null and empty as equal,
        // so either passes.
        EXPECT_EQ(why, c.refusal ? QString::fromLatin1(c.refusal) : QString());
    }
}

// The test creates none of these files, so the type has to come from the name alone. Case does not
// matter, and a missing or unknown extension falls back to the generic type.
TEST(TransferContentType, ComesFromTheExtension)
{
    struct Case {
        const char *file;
        const char *type;
    } cases[] = {
        {"4711.jpg", "image/jpeg"},
        {"4711.JPEG", "image/jpeg"},
        {"scan.png", "image/png"},
        {"report.pdf", "application/pdf"},
        {"4711", "application/octet-stream"},
        {"data.qorbunknown", "application/octet-stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(transferContentType(QString::fromLatin1(c.file)), QString::fromLatin1(c.type));
    }
}

TEST_F(TransferServiceTest, HttpStatusGivesTheStatusSequence)
{
    // With the two retries set by task() this is three runs, a wait after each of the first two,
    // and failure after the third, hence the 3 requests expected below.
    const std::vector<S> failing = {S::enqueued, S::running, S::waitingToRetry, S::running,
                                    S::waitingToRetry, S::running, S::failed};
    // Success is narrower than the 2xx range: 207 is retried like a server error, while 404 ends
    // the task after a single request even though retries are left.
    struct Case {
        int http;
        std::vector<S> sequence;
        size_t requests;
    } cases[] = {
        {200, {S::enqueued, S::running, S::complete}, 1},
        {206, {S::enqueued, S::running, S::complete}, 1},
        {404, {S::enqueued, S::running, S::notFound}, 1},
        {500, failing, 3},
        {207, failing, 3},
        {303, failing, 3}, // a redirect is not followed (the sign-in page's is an expired session)
        {401, failing, 3},
    };
    FakeHttpServer server;
    auto service = start(options());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.http);
        const std::string path = "/up/" + std::to_string(c.http);
        // The status is copied into the handler, which stays registered after this pass of the
        // loop.
        server.on("POST", path, [status = c.http](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            // Gives the redirect somewhere to go, so that staying on the path is the client's
            // doing and not the lack of a target.
            if (status == 303)
                res.set_header("Location", "/web/elsewhere");
        });
        const QString id = QString::number(c.http);
        ASSERT_TRUE(service->enqueue(task(id, server.baseUrl() + QString::fromStdString(path))));
        ASSERT_TRUE(waitFinal(id));
        EXPECT_EQ(statuses[id], c.sequence);
        const auto reqs = server.requests();
        // The server's list grows over all cases; the separate path of each case lets its own
        // requests be counted.
        EXPECT_EQ(size_t(std::count_if(reqs.begin(), reqs.end(), [&](const auto &r) { return r.path == path; })),
                  c.requests);
        if (c.http == 500) {
            EXPECT_EQ(causes[id], QStringLiteral("HTTP status 500"));
        }
    }
}

TEST_F(TransferServiceTest, NetworkFailuresAreRetriedThenFailWithTheirCause)
{
    struct Case {
        const char *name;
        RawHttpServer::Mode mode;
        const char *cause; // part of the description
    } cases[] = {
        {"hang", RawHttpServer::Mode::hang, "Transfer timed out"},
        {"drop", RawHttpServer::Mode::drop, "closed"},
    };
    // The short limit keeps the hanging case quick: two attempts of about 300 ms each fit well
    // within the 8 s of waitFinal.
    auto service = start(options(300ms));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.mode);
        TransferTask t = task(QString::fromLatin1(c.name), server.baseUrl() + QStringLiteral("/up"));
        // One retry means two attempts, so at least two connections are expected.
        t.retries = 1;
        ASSERT_TRUE(service->enqueue(t));
        ASSERT_TRUE(waitFinal(t.taskId));
        EXPECT_EQ(statuses[t.taskId], (std::vector<S>{S::enqueued, S::running, S::waitingToRetry, S::running, S::failed}));
        EXPECT_TRUE(causes[t.taskId].contains(QLatin1String(c.cause), Qt::CaseInsensitive)) << causes[t.taskId].toStdString();
        // Qt's network layer may resend once on its own when a connection closes early.
        EXPECT_GE(server.connections(), 2);
    }
}

// An answer that trickles in a byte at a time, or that never gets past interim answers,
// keeps every wait without progress short; the attempt still ends once the answer is late,
// and the retry policy takes over.
TEST_F(TransferServiceTest, AnAnswerThatNeverCompletesEndsTheAttemptAtItsDeadline)
{
    struct Case {
        const char *name;
        QByteArray answer; // sent over and over, a byte at a time
    } cases[] = {
        {"trickled head", "HTTP/1.1 200 OK\r\nX-Slow: "},
        {"only interim answers", "HTTP/1.1 100 Continue\r\n\r\n"},
    };
    // Bytes keep arriving, so the 1500 ms limit on waits without progress does not end the
    // attempt; the 3 s answer limit does. The cause checked below tells the two apart.
    TransferServiceOptions o = options(1500ms);
    o.answerTimeout = 3s;
    auto service = start(std::move(o));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(RawHttpServer::Mode::trickle, c.answer);
        TransferTask t = task(QString::fromLatin1(c.name), server.baseUrl() + QStringLiteral("/up"));
        t.retries = 1;
        ASSERT_TRUE(service->enqueue(t));
        // Two attempts of about 3 s each would use up most of the default 8 s, so this wait is
        // longer.
        ASSERT_TRUE(waitFinal(t.taskId, 30000));
        EXPECT_EQ(statuses[t.taskId], (std::vector<S>{S::enqueued, S::running, S::waitingToRetry, S::running, S::failed}));
        EXPECT_TRUE(causes[t.taskId].contains(QLatin1String("No answer in time"))) << causes[t.taskId].toStdString();
        EXPECT_EQ(server.connections(), 2);
    }
}

TEST_F(TransferServiceTest, FileDeletedBeforeStartFailsAtOnce)
{
    FakeHttpServer server;
    const QString gone = writeFile(QStringLiteral("gone.jpg"), "x");
    auto service = start(options());
    service->trackTasks();
    ASSERT_TRUE(service->enqueue(task(QStringLiteral("1"), server.baseUrl() + QStringLiteral("/up"), gone)));
    // The event loop does not run between enqueue and this removal, so the file is gone before the
    // task starts. The expected sequence therefore has no running status, and the two retries are
    // not used.
    QFile::remove(gone);
    ASSERT_TRUE(waitFinal(QStringLiteral("1")));
    EXPECT_EQ(statuses[QStringLiteral("1")], (std::vector<S>{S::enqueued, S::failed}));
    EXPECT_EQ(causes[QStringLiteral("1")], QStringLiteral("File not found: ") + gone);
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(service->allRecords().size(), 1);
    // The stored record must carry the same cause as the update did.
    EXPECT_EQ(service->allRecords()[0].exception->description, causes[QStringLiteral("1")]);
}

TEST_F(TransferServiceTest, RunsByPriorityThenAge)
{
    FakeHttpServer server;
    server.on("POST", "/up", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
    TransferServiceOptions o = options();
    // With one upload at a time, the order in which the server sees requests is the order in which
    // tasks were run.
    o.maxParallel = 1;
    auto service = start(o);
    // A lower number runs first: d (0), then b (1), then a and c, which share 5 and keep their
    // queue order, and last e (10). Task a is queued first yet runs third, so nothing may start
    // before all five are in.
    const std::pair<const char *, int> queued[] = {{"a", 5}, {"b", 1}, {"c", 5}, {"d", 0}, {"e", 10}};
    for (const auto &[id, priority] : queued) {
        TransferTask t = task(QString::fromLatin1(id), server.baseUrl() + QStringLiteral("/up"));
        t.priority = priority;
        // All tasks post to the same path, so this header tells the server's requests apart.
        t.headers = {{QStringLiteral("X-Id"), t.taskId}};
        ASSERT_TRUE(service->enqueue(t));
    }
    // Task e runs last, so its end means that the other four requests have been made.
    ASSERT_TRUE(waitFinal(QStringLiteral("e")));
    std::vector<std::string> ids;
    for (const auto &r : server.requests())
        ids.push_back(r.header("X-Id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "b", "a", "c", "e"}));
}

TEST_F(TransferServiceTest, HeldStatusUpdatesArriveOnResume)
{
    FakeHttpServer server;
    server.on("POST", "/up", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
    // Built without start(), so no listener exists while the task runs and its updates have to be
    // held.
    TransferService service(options());
    service.trackTasks();
    ASSERT_TRUE(service.enqueue(task(QStringLiteral("7"), server.baseUrl() + QStringLiteral("/up"))));
    // value(0) returns a default record while the list is empty, so polling early is harmless. The
    // record reaches complete although nobody has received an update.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.allRecords().value(0).status == S::complete; }, 8000));

    std::vector<S> seen;
    auto sub = service.listenUpdates([&](const TransferUpdate &u) {
        // std::get throws on any other kind of update, so this also requires that only status
        // updates arrive.
        seen.push_back(std::get<TransferStatusUpdate>(u).status);
    });
    // One listener at a time: a second is refused while the first subscription is held.
    EXPECT_THROW((void)service.listenUpdates([](const TransferUpdate &) {}), std::logic_error);
    // Subscribing alone must not deliver the held updates; only resumeFromBackground releases
    // them, in their original order.
    drainEvents();
    EXPECT_TRUE(seen.empty());
    service.resumeFromBackground();
    drainEvents();
    EXPECT_EQ(seen, (std::vector<S>{S::enqueued, S::running, S::complete}));
}

TEST_F(TransferServiceTest, InterruptedTasksRunAgainAfterARestart)
{
    FakeHttpServer server;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    server.on("POST", "/up", [&](const httplib::Request &, httplib::Response &res) {
        // Only the first upload blocks, until release is set or 5 s have passed, so that the
        // service can be destroyed in the middle of it. Later calls are answered at once.
        if (++calls == 1) {
            std::unique_lock lock(m);
            cv.wait_for(lock, 5s, [&] { return release; });
        }
        res.status = 200;
    });
    {
        auto service = start(options());
        service->trackTasks();
        ASSERT_TRUE(service->enqueue(task(QStringLiteral("1"), server.baseUrl() + QStringLiteral("/up"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 5000));
        // Stops with the upload under way, as a crash would.
    }
    {
        // The flag changes under the mutex the handler waits with, so the change cannot slip in
        // between its check and its sleep and be missed.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // Drops what the first service reported. The second sequence then begins with running, because
    // the task was already enqueued in the earlier life of the records.
    statuses.clear();
    auto service = start(options());
    service->resumeFromBackground();
    ASSERT_TRUE(waitFinal(QStringLiteral("1")));
    EXPECT_EQ(statuses[QStringLiteral("1")], (std::vector<S>{S::running, S::complete}));
    // One call is the interrupted upload, the other the repeat after the restart.
    EXPECT_EQ(calls, 2);
    const auto records = service->allRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].task.fieldValue(QStringLiteral("res_id")), QStringLiteral("1"));
    const QFile::Permissions perms = QFileInfo(dir.filePath(QStringLiteral("db/transfers.sqlite"))).permissions();
    // Neither the group nor other users may read or write the record file.
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

TEST_F(TransferServiceTest, CredentialsComeFromTheOwnerAndAreNeverStored)
{
    FakeHttpServer server;
    server.on("POST", "/up", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
    auto service = start(options());
    service->trackTasks();
    QString signedIn = QStringLiteral("B");
    QStringList asked;
    // The provider is asked for the headers of a task. No value means its owner is not signed in,
    // and the task then stays enqueued instead of failing; otherwise the returned pairs go out
    // with the request.
    service->setHeaderProvider([&](const TransferTask &t) -> std::optional<TransferPairs> {
        asked << t.taskId;
        if (t.owner != signedIn)
            return std::nullopt;
        return TransferPairs{{QStringLiteral("Cookie"), QStringLiteral("session_id=secret-") + t.owner}};
    });
    TransferTask a = task(QStringLiteral("1"), server.baseUrl() + QStringLiteral("/up"));
    // The stale cookie must give way to the provider's and must not be stored, while the other
    // header is both sent and kept.
    a.headers = {{QStringLiteral("Cookie"), QStringLiteral("session_id=stale")},
                 {QStringLiteral("Known-Content-Length"), QStringLiteral("2048")}};
    TransferTask b = task(QStringLiteral("2"), server.baseUrl() + QStringLiteral("/up"));
    b.owner = QStringLiteral("B");
    ASSERT_TRUE(service->enqueue(a));
    ASSERT_TRUE(service->enqueue(b));
    ASSERT_TRUE(waitFinal(QStringLiteral("2")));
    // Task 1 was queued first, yet task 2 has finished, so a task without credentials does not
    // block the queue. Draining lets any stray update of task 1 arrive before the check.
    drainEvents();
    EXPECT_EQ(statuses[QStringLiteral("1")], std::vector<S>{S::enqueued});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Cookie"), "session_id=secret-B");

    signedIn = QStringLiteral("A");
    // The service cannot see the local variable change; this call makes it take up the waiting
    // task again.
    service->credentialsChanged();
    ASSERT_TRUE(waitFinal(QStringLiteral("1")));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Cookie"), "session_id=secret-A");
    EXPECT_EQ(server.requests()[1].header("Known-Content-Length"), "2048");
    EXPECT_EQ(service->allRecords()[0].task.headers,
              (TransferPairs{{QStringLiteral("Known-Content-Length"), QStringLiteral("2048")}}));

    // Closing the service writes out what is pending before the files are read.
    service.reset();
    QByteArray stored;
    // In write-ahead mode recent content may sit in the log instead of the main file, so both are
    // searched; one that cannot be opened is skipped.
    for (const char *name : {"transfers.sqlite", "transfers.sqlite-wal"}) {
        QFile f(dir.filePath(QStringLiteral("db/") + QLatin1String(name)));
        if (f.open(QIODevice::ReadOnly))
            stored += f.readAll();
    }
    // Finding this header shows that task headers are readable in the bytes collected, which gives
    // the missing session_id its meaning.
    EXPECT_TRUE(stored.contains("Known-Content-Length"));
    EXPECT_FALSE(stored.contains("session_id"));
}

TEST_F(TransferServiceTest, UnreadableRecordFileIsKeptAsideAndStartsEmpty)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> spoil;
    } cases[] = {
        {"not a database",
         [](const QString &path) {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             // The file has a plausible size but lacks the header by which SQLite recognises a
             // database.
             f.write(QByteArray(8192, '\x5a'));
         }},
        {"written by a newer program",
         [](const QString &path) {
             sqlite3 *db = nullptr;
             sqlite3_open(QFile::encodeName(path).constData(), &db);
             // This one is a valid database; its user_version of 99 marks it as newer.
             sqlite3_exec(db, "CREATE TABLE future(x); PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("transfers.sqlite"));
        c.spoil(file);
        QFile original(file);
        original.open(QIODevice::ReadOnly);
        // Taken before the service opens the file, so the later comparison proves that it was set
        // aside byte for byte.
        const QByteArray before = original.readAll();
        original.close();

        TransferServiceOptions o = options();
        o.databaseDirectory = folder.path();
        TransferService service(o);
        EXPECT_TRUE(service.allRecords().isEmpty());
        ASSERT_FALSE(service.setAsideRecordFile().isEmpty());
        QFile aside(service.setAsideRecordFile());
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), before);
        service.trackTasks();
        // The file that takes its place must be usable straight away, not merely empty.
        EXPECT_TRUE(service.enqueue(task(QStringLiteral("1"), QStringLiteral("http://127.0.0.1:1/up"))));
    }
}

TEST_F(TransferServiceTest, OneServicePerRecordFile)
{
    TransferService first(options());
    EXPECT_THROW(TransferService second(options()), std::logic_error);
}

TEST_F(TransferServiceTest, OpenedOffTheCallingThreadLikeTheConstructor)
{
    {
        // Leaves one record behind. The service closes before the event loop runs, so the task is
        // still enqueued when the records are opened again.
        auto first = start(options());
        first->trackTasks();
        ASSERT_TRUE(first->enqueue(task(QStringLiteral("1"), QStringLiteral("http://127.0.0.1:1/up"))));
    }
    std::unique_ptr<TransferService> service = test::waitTask(TransferService::open(options()));
    ASSERT_TRUE(service);
    const auto records = service->allRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].task.taskId, QStringLiteral("1"));
    EXPECT_EQ(records[0].status, S::enqueued);

    // The file stays claimed by the open service, through either way of opening.
    EXPECT_THROW(test::waitTask(TransferService::open(options())), std::logic_error);
    EXPECT_THROW(TransferService second(options()), std::logic_error);
    // Destroying the service gives up its claim, and the next opening succeeds. The service made
    // there is a temporary that ends with its statement, so it holds no claim afterwards.
    service.reset();
    EXPECT_TRUE(test::waitTask(TransferService::open(options())));

    // A folder that cannot be made fails the opening and leaves nothing claimed.
    TransferServiceOptions blocked = options();
    // A folder cannot be created below a plain file, so making the database folder has to fail.
    blocked.databaseDirectory = writeFile(QStringLiteral("plain-file"), "x") + QStringLiteral("/db");
    EXPECT_THROW(test::waitTask(TransferService::open(blocked)), std::runtime_error);
    QFile::remove(dir.filePath(QStringLiteral("plain-file")));
    // The same options work once the obstacle is gone; a claim left by the failed attempt would
    // make this throw.
    EXPECT_TRUE(test::waitTask(TransferService::open(blocked)));
}

// Rows in the record file, read through a connection of another program.
int rowsInRecordFile(const QString &path)
{
    sqlite3 *db = nullptr;
    // Tells a file that could not be read (-1) from one without rows (0).
    int rows = -1;
    // Opened read-only, so that looking does not create a missing file.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM transfer_records", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            rows = sqlite3_column_int(s, 0);
        // Finalizing a null statement does nothing, so a failed prepare needs no case of its own.
        sqlite3_finalize(s);
    }
    // SQLite can hand out a handle even when opening fails, so the close stands outside the check.
    sqlite3_close(db);
    return rows;
}

// The writes of one turn go to the file together: every task queued in it is in the file
// before the first update about any of them arrives, and closing the service writes what
// its turn had not written yet.
TEST_F(TransferServiceTest, WritesOfATurnAreInTheFileBeforeTheirUpdates)
{
    const QString file = dir.filePath(QStringLiteral("db/transfers.sqlite"));
    auto service = std::make_unique<TransferService>(options());
    service->trackTasks();
    std::vector<int> rowsSeen;
    // The rows are counted inside the listener, at the moment of delivery; counting later could
    // not show which came first.
    subscription = service->listenUpdates([&](const TransferUpdate &u) {
        if (std::holds_alternative<TransferStatusUpdate>(u))
            rowsSeen.push_back(rowsInRecordFile(file));
    });
    for (int id = 1; id <= 50; ++id)
        ASSERT_TRUE(service->enqueue(task(QString::number(id), QStringLiteral("http://127.0.0.1:1/up"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsSeen.size() >= 50; }, 5000));
    // The very first update must already find all 50 rows, not just the one it is about.
    EXPECT_EQ(rowsSeen.front(), 50);

    subscription.cancel();
    service.reset();
    service = std::make_unique<TransferService>(options());
    // The event loop does not run between this enqueue and the reset, so the write is still
    // pending when the service closes. The 50 earlier rows and this one make 51.
    ASSERT_TRUE(service->enqueue(task(QStringLiteral("51"), QStringLiteral("http://127.0.0.1:1/up"))));
    service.reset();
    EXPECT_EQ(rowsInRecordFile(file), 51) << "closing wrote the open turn's task";
}

// Writes go to the log only; the log is copied into the file meanwhile, on a thread of the
// store's own, so the file alone holds what was written.
TEST_F(TransferServiceTest, RecordLogIsCopiedIntoTheFile)
{
    const QString folder = dir.filePath(QStringLiteral("records"));
    StoredTransfer row;
    row.record.task = task(QStringLiteral("1"), QStringLiteral("http://127.0.0.1:1/up"));
    row.record.status = S::running;
    // The file alone, read through a copy without its log.
    const auto progressInFile = [&]() -> double {
        const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
        // QFile::copy does not overwrite, and SQLite would apply a log left from an earlier copy,
        // so both the copy and its companions go first.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy + QLatin1String(suffix));
        QFile::copy(folder + QStringLiteral("/transfers.sqlite"), copy);
        sqlite3 *db = nullptr;
        // Stays -1 when the copied file has no such table or row yet.
        double progress = -1;
        // A database in write-ahead mode may need to create its log files even for a read, so the
        // copy is opened for writing.
        if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT progress FROM transfer_records", -1, &s, nullptr) == SQLITE_OK
                && sqlite3_step(s) == SQLITE_ROW)
                progress = sqlite3_column_double(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return progress;
    };
    constexpr int kWrites = 600;
    // The store stays open during the checks: closing the last connection makes SQLite copy the
    // log into the file, which would hide whether that happens meanwhile.
    TransferRecordStore store(folder);
    store.insert(row);
    EXPECT_EQ(progressInFile(), -1) << "a single write reached the file";
    for (int i = 1; i <= kWrites; ++i) {
        row.record.progress = double(i) / kWrites;
        store.update(row);
    }
    // Any value above 0 proves that one of the updates reached the file; it need not be the last,
    // since copying goes on in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progressInFile() > 0; }, 5000));

    const auto rows = store.load();
    ASSERT_EQ(rows.size(), 1u);
    // Loading through the store sees the last write, 600/600, however much of the log has been
    // copied.
    EXPECT_DOUBLE_EQ(rows[0].record.progress, 1.0);
}

// The record file's page cache stays small however many records it holds (the program keeps
// the store open for its whole life), and a small file holds no pages set aside up front.
TEST_F(TransferServiceTest, RecordStoreKeepsASmallPageCache)
{
    const struct {
        const char *name;
        int rows;
        sqlite3_int64 bound;
    } cases[] = {
        {"empty file", 0, 48 * 1024},
        {"thousand records", 1000, 200 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        {
            // Fills the file and closes it again, so that the measurement below starts from a
            // fresh opening.
            TransferRecordStore store(folder);
            StoredTransfer row;
            row.record.status = S::running;
            for (int i = 0; i < c.rows; ++i) {
                row.record.task =
                    task(QString::number(i), QStringLiteral("http://127.0.0.1:1/up/") + QString(200, QChar('x')));
                store.insert(row);
            }
        }
        sqlite3_int64 before = 0;
        sqlite3_int64 peak = 0;
        // SQLite counts its memory for the whole process, so only the difference around the
        // opening says something about this store.
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &peak, 0);
        TransferRecordStore store(folder);
        // Loading reads every record, which gives the cache its chance to grow before the second
        // reading; the store is still open then.
        ASSERT_EQ(store.load().size(), std::size_t(c.rows));
        sqlite3_int64 after = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &after, &peak, 0);
        EXPECT_LT(after - before, c.bound) << "bytes SQLite holds for the open store";
    }
}

} // namespace
