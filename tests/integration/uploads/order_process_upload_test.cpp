/*
 * Exercises the upload of order process files over HTTP, from choosing a file through prepare,
 * upload and the settling re-read to the slot's status. Choosing a file makes a managed copy and a
 * stored work that names it; submits, refreshes, recovery passes and restarts act on that pair,
 * and both go once the slot is accepted. The fixture's manager has a short time-out and records
 * its delays, while the restart tests go through the app's own manager. Results are judged by the
 * server's request log, the stored works, the managed copies and the events.
 */
#include "integration/backend_manager_fixture.h"
#include "busy_processors.h"
#include "hostile_upload_proxy.h"

#include "logic/app_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/session/backend_session_id.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>

#include <csignal>

namespace {

using Status = OrderProcessFileUploadSlotStatus;

class ProcessUploadTest : public DevServerManagerTest {
public:
    void SetUp() override
    {
        DevServerManagerTest::SetUp();
        waitTask(orderWizard().initWizard());
        files = std::make_unique<ManagedUploadFileStore>(env->dataFolder() + QStringLiteral("/managed"));
        manager = managerOver(server().baseUrl());
        // Requests and events from the set-up are dropped, so a test counts only its own.
        server().clearLog();
        env->events.clear();
    }
    void TearDown() override
    {
        // The manager's callbacks use env and it holds a reference to the wizard, so it goes
        // before the base fixture takes those down.
        manager.reset();
        DevServerManagerTest::TearDown();
    }

    // A manager whose requests go to `base`.
    std::unique_ptr<OrderProcessFileUploadManager> managerOver(const QString &base)
    {
        // The 1500 ms time-out is what ends the cases where the server hangs.
        auto api = std::make_unique<HttpOrderProcessFileUploadApi>(std::make_unique<QNetworkAccessManager>(),
            QUrl(base), currentBackendSessionId, std::chrono::milliseconds(1500));
        // The delay callback only records the wait, so pauses between attempts cost no real time.
        return std::make_unique<OrderProcessFileUploadManager>(std::move(api), *files, currentBackendSessionId,
            listenBackendSessionId, [this](const QString &name, const Json &p) { env->events.emplace_back(name, p); },
            orderWizard(), [this](std::chrono::milliseconds d) { return recordDelay(this, d); });
    }

    // A static coroutine that gets the fixture as a parameter: parameters are copied into the
    // coroutine's frame, while the captures of a coroutine lambda would live only as long as the
    // lambda object.
    static QCoro::Task<void> recordDelay(ProcessUploadTest *test, std::chrono::milliseconds d)
    {
        test->delays.push_back({d.count(), test->countRequests("/prepare")});
        co_return;
    }

    QString chosenFile(const QString &name, const QByteArray &content = "solid 3d scan")
    {
        const QString path = env->dataFolder() + QStringLiteral("/chosen/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Asks the server for the line's snapshot, so the call itself adds a GET to the log. The slot
    // is copied out because the pointer refers into the local snapshot. A missing slot fails the
    // test but returns a default one instead of dereferencing null.
    ExecutionSlot slotOf(qint64 lineId, qint64 slotId)
    {
        const ExecutionSnapshot snapshot = waitTask(manager->retrieveSnapshot(lineId));
        const ExecutionSlot *slot = snapshot.findSlot(slotId);
        EXPECT_TRUE(slot);
        return slot ? *slot : ExecutionSlot{};
    }
    QStringList managedFiles() { return QDir(files->folder()).entryList(QDir::Files); }
    QList<OrderProcessUploadWork> works() { return waitTask(orderWizard().listOrderProcessUploadWork()); }
    // A slot without an entry reads as idle.
    Status status(qint64 slotId) { return manager->slotStatuses().value().value(slotId, Status::idle); }
    // "GET /web/app/..." lines of the upload endpoints, in order.
    std::vector<std::string> uploadRequests() { return uploadEndpointRequests(server().log()); }
    // Counts log lines by their ending: "/upload" matches "POST
    // /web/app/order_process_slot/101/upload" for any slot. The size check comes first because the
    // subtraction is unsigned and would wrap on a shorter line.
    int countRequests(const std::string &suffix)
    {
        int n = 0;
        for (const auto &r : uploadRequests())
            n += r.size() >= suffix.size() && r.compare(r.size() - suffix.size(), suffix.size(), suffix) == 0;
        return n;
    }
    void replyFault(const std::string &path, int status, const std::string &body, int count = 1)
    {
        server().fault(Json{{"path", path}, {"kind", "reply"}, {"status", status}, {"body", body}, {"count", count}});
    }
    // Writes the copy and the work directly, past the manager, like something left by an earlier
    // run: the manager has no selection in memory and must find the work in the store.
    void storeWork(qint64 lineId, qint64 slotId)
    {
        const QString key = waitTask(files->copy(chosenFile(QStringLiteral("stored.pdf"))));
        OrderProcessUploadWork w;
        w.lineId = lineId;
        w.slotId = slotId;
        w.fileKey = key;
        w.callbackEpoch = 1;
        waitTask(orderWizard().saveOrderProcessUploadWork(w));
    }

    // A new start over the same folders: the session restored, then the start-up recovery.
    bool restartAndRecover()
    {
        if (!restartSignedIn())
            return false;
        // Cleared after the sign-in, so the log holds only what the recovery sends.
        server().clearLog();
        waitTask(app().uploadHooks().recoverPendingWork());
        return true;
    }

    // The manager again, its requests through a proxy that answers the upload of slot 102 "200"
    // once `bodyRead` bytes of its body are in, then resets the connection; a 419 kB file chosen.
    void uploadThroughEarlyAnswer(long long bodyRead, bool busy)
    {
        // In a later case the old manager still points at the previous proxy, so it goes before
        // that proxy is replaced.
        manager.reset();
        proxy = std::make_unique<HostileUploadProxy>(server().port(), "/web/app/order_process_slot/102/upload",
            R"({"id": 99, "status": "ok"})", bodyRead);
        manager = managerOver(proxy->baseUrl());
        // The new manager gets its own selection. At 429,056 bytes the file is far larger than 64
        // KiB, so most of the body is still unsent when the answer comes.
        waitTask(manager->selectFile(chosenFile(QStringLiteral("scan.pdf"), QByteArray(419 * 1024, 's')), 1,
            QStringLiteral("scan.pdf"), slotOf(1, 102)));
        if (busy)
            load.emplace();
    }

    // Declared before the manager, which keeps a reference to it, so it is destroyed after the
    // manager.
    std::unique_ptr<ManagedUploadFileStore> files;
    std::unique_ptr<HostileUploadProxy> proxy;
    std::optional<BusyProcessors> load;
    std::unique_ptr<OrderProcessFileUploadManager> manager;
    std::vector<std::pair<long long, int>> delays; // duration, prepares sent before it
};

} // namespace

TEST_F(ProcessUploadTest, ASelectedFileIsUploadedAndItsWorkAndCopyCleared)
{
    const ExecutionSlot slot = slotOf(1, 101);
    waitTask(manager->selectFile(chosenFile(QStringLiteral("first.stl")), 1, QStringLiteral("first.stl"), slot));
    // A second choice for the same slot replaces the first: one copy and one work remain, and the
    // epoch has gone from 1 to 2. The copy's extension is lower-cased, ".PDF" to ".pdf".
    waitTask(manager->selectFile(chosenFile(QStringLiteral("Scan 01.PDF")), 1, QStringLiteral("Scan 01.PDF"), slot));
    ASSERT_EQ(managedFiles().size(), 1);
    EXPECT_TRUE(managedFiles()[0].endsWith(QLatin1String(".pdf")));
    ASSERT_EQ(works().size(), 1);
    EXPECT_EQ(works()[0].callbackEpoch, 2);
    EXPECT_EQ(works()[0].fileKey, managedFiles()[0]);
    EXPECT_EQ(manager->localSelections().value().value(101).name, QStringLiteral("Scan 01.PDF"));
    // Choosing a file does not start its upload, so the slot stays idle and the line cannot
    // continue yet.
    EXPECT_EQ(status(101), Status::idle);
    EXPECT_FALSE(waitTask(manager->isReadyToContinue(1)));

    // Kept now, because the copy and its name are gone after a successful submit.
    const std::string key = managedFiles()[0].toStdString();
    server().clearLog();
    // The first GET expected below comes from slotOf, which runs after the log is cleared.
    // submitSelected itself sends prepare, upload and one re-read that settles the slot.
    waitTask(manager->submitSelected(1, slotOf(1, 101)));
    EXPECT_EQ(uploadRequests(), (std::vector<std::string>{"GET /web/app/order_process_execution/1",
                                    "POST /web/app/order_process_slot/101/prepare",
                                    "POST /web/app/order_process_slot/101/upload",
                                    "GET /web/app/order_process_execution/1"}));
    // The devserver logs the form as a summary.
    const auto uploads = server().requestsTo(QStringLiteral("/web/app/order_process_slot/101/upload"));
    ASSERT_EQ(uploads.size(), 1u);
    const Json form = Json::parse(uploads[0].value("body", std::string("{}")));
    EXPECT_TRUE(form.contains("token"));
    EXPECT_EQ(form.value("generation", std::string()), "1");
    // The file goes out under the name of its managed copy, not as "Scan 01.PDF". The 13 bytes are
    // the length of "solid 3d scan".
    EXPECT_EQ(form["ufile"].value("filename", std::string()), key);
    EXPECT_EQ(form["ufile"].value("size", 0), 13);
    // rfind with position 0 is a starts-with test: it returns 0 only when the cookie begins with
    // "session_id=".
    EXPECT_EQ(uploads[0]["headers"].value("Cookie", std::string()).rfind("session_id=", 0), 0u);

    EXPECT_EQ(status(101), Status::accepted);
    EXPECT_TRUE(works().isEmpty());
    EXPECT_TRUE(managedFiles().isEmpty());
    // Events were last cleared in SetUp, so the three cover both selections and the submit.
    EXPECT_EQ(eventCount(QStringLiteral("order_process_file_upload_lifecycle")), 3);

    EXPECT_EQ(failureOf(manager->selectFile(chosenFile(QStringLiteral("again.pdf")), 1, QStringLiteral("again.pdf"),
                  slotOf(1, 101))),
        "Accepted slots cannot be replaced");
}

// The cases share slot 102 and run in order. That works because none of them gets it accepted; an
// accepted slot would refuse the next case's selection.
TEST_F(ProcessUploadTest, AttemptsThatDoNotLandEndInASlotStatus)
{
    struct Case {
        const char *name;
        std::function<void(ProcessUploadTest &)> arrange;
        Status status;
        // Uploads logged by the development server; one cut off at the proxy counts as 0.
        int uploads;
        const char *rejectedOutcome; // nullptr: no rejected event
    };
    const Case cases[] = {
        {"prepare forbidden",
            [](ProcessUploadTest &t) {
                t.replyFault("/web/app/order_process_slot/102/prepare", 403, R"({"error":"forbidden"})");
            },
            Status::failed, 0, "forbidden"},
        {"server never answers the prepare",
            [](ProcessUploadTest &t) {
                // No answer means no outcome to report, so the slot fails without a rejected
                // event.
                t.server().fault(Json{{"path", "/web/app/order_process_slot/102/prepare"}, {"kind", "hang"}});
            },
            Status::failed, 0, nullptr},
        {"upload refused",
            [](ProcessUploadTest &t) {
                t.replyFault("/web/app/order_process_slot/102/upload", 422, R"({"error":"invalid_upload"})");
            },
            Status::failed, 1, "invalid_upload"},
        // Accepted upload, but the re-read still shows the slot pending: left for the next pass.
        {"upload answered, slot still pending",
            [](ProcessUploadTest &t) {
                t.replyFault("/web/app/order_process_slot/102/upload", 200, R"({"state":"pending","generation":1})");
            },
            Status::reconciling, 1, nullptr},
        {"HTML after the file was sent, slot still pending",
            [](ProcessUploadTest &t) {
                t.server().fault(Json{{"path", "/web/app/order_process_slot/102/upload"}, {"kind", "html"}});
            },
            Status::failed, 1, nullptr},
        // The answer comes before the file is read, or after its first 64 KiB, then the
        // connection is reset: nothing arrived, whatever the answer said.
        {"200 before the body, then reset",
            [](ProcessUploadTest &t) { t.uploadThroughEarlyAnswer(0, false); }, Status::failed, 0, nullptr},
        {"200 after 64 KiB of the body, then reset",
            [](ProcessUploadTest &t) { t.uploadThroughEarlyAnswer(64 * 1024, false); }, Status::failed, 0, nullptr},
        {"200 before the body, then reset, every processor busy",
            [](ProcessUploadTest &t) { t.uploadThroughEarlyAnswer(0, true); }, Status::failed, 0, nullptr},
        {"200 after 64 KiB of the body, then reset, every processor busy",
            [](ProcessUploadTest &t) { t.uploadThroughEarlyAnswer(64 * 1024, true); }, Status::failed, 0, nullptr},
        {"managed copy deleted behind us",
            [](ProcessUploadTest &t) {
                // Only the copy is removed. The work still names it, so the submit finds no file
                // and asks for a new choice.
                for (const QString &f : t.managedFiles())
                    QFile::remove(QDir(t.files->folder()).filePath(f));
            },
            Status::needsReselect, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ExecutionSlot slot = slotOf(1, 102);
        // The file is chosen before arrange, which may delete its copy or replace the manager.
        // Events and log are cleared after both, so only the submit is measured.
        waitTask(manager->selectFile(chosenFile(QStringLiteral("optional.pdf")), 1, QStringLiteral("optional.pdf"), slot));
        c.arrange(*this);
        env->events.clear();
        server().clearLog();
        waitTask(manager->submitSelected(1, slot));
        EXPECT_EQ(status(102), c.status);
        EXPECT_EQ(countRequests("/upload"), c.uploads);
        EXPECT_EQ(eventCount(QStringLiteral("order_process_file_upload_rejected")), c.rejectedOutcome ? 1 : 0);
        if (c.rejectedOutcome) {
            EXPECT_EQ(lastEvent(QStringLiteral("order_process_file_upload_rejected")).value("outcome", std::string()),
                c.rejectedOutcome);
        }
        // The work outlives every failed attempt so it can be retried, and each new selection
        // replaces the one before, so there is still one.
        EXPECT_EQ(works().size(), 1);
        load.reset();
        if (proxy) {
            // The last case sends no upload, so the proxy left by the case before it still stands
            // at its one answer.
            EXPECT_EQ(proxy->answered(), 1);
            // The manager keeps using this proxy in the next case, so it must stop cutting uploads
            // off.
            proxy->setArmed(false);
        }
    }
}

// The counts show the path each work takes. Slot 602 is settled by one read: no prepare, and its
// work is dropped. Slot 601 goes read, prepare, upload, read (2, 1, 1) and ends accepted. Where
// the slot ends failed or needs a new choice, the work is kept.
TEST_F(ProcessUploadTest, RecoveryResumesOrSettlesEachStoredWork)
{
    struct Case {
        const char *name;
        qint64 lineId;
        qint64 slotId;
        std::function<void(ProcessUploadTest &)> arrange;
        int snapshotReads;
        int prepares;
        int uploads;
        std::vector<std::pair<long long, int>> delays; // duration, prepares sent before it
        Status status;
        bool workKept;
    };
    const Case cases[] = {
        {"prepare always invalid_state", 1, 101,
            [](ProcessUploadTest &t) {
                // Six refusals use up the attempts: one read at the start plus one after each
                // refused prepare makes 7 reads for 6 prepares. The single wait of 1000 ms falls
                // after the fifth prepare, before the last try.
                t.replyFault("/web/app/order_process_slot/101/prepare", 409, R"({"error":"invalid_state"})", 6);
            },
            7, 6, 0, {{1000, 5}}, Status::failed, true},
        {"cancelled execution", 7, 701, nullptr, 1, 0, 0, {}, Status::failed, true},
        {"prepare forbidden: one read-back", 1, 103,
            [](ProcessUploadTest &t) {
                // Unlike invalid_state, forbidden is not retried: one prepare, one read-back, no
                // wait.
                t.replyFault("/web/app/order_process_slot/103/prepare", 403, R"({"error":"forbidden"})");
            },
            2, 1, 0, {}, Status::failed, true},
        {"managed copy gone", 1, 102,
            [](ProcessUploadTest &t) {
                // The missing copy is noticed before anything is sent, hence no reads at all.
                for (const QString &f : t.managedFiles())
                    QFile::remove(QDir(t.files->folder()).filePath(f));
            },
            0, 0, 0, {}, Status::needsReselect, true},
        {"slot already accepted", 6, 602, nullptr, 1, 0, 0, {}, Status::accepted, false},
        {"done execution, optional pending slot", 6, 601, nullptr, 2, 1, 1, {}, Status::accepted, false},
        // A connection or file failure ends the pass with a slot that can be retried.
        {"first read never answered", 1, 101,
            [](ProcessUploadTest &t) {
                t.server().fault(Json{{"path", "/web/app/order_process_execution/1"}, {"kind", "hang"}});
            },
            1, 0, 0, {}, Status::failed, true},
        {"upload never answered", 1, 101,
            [](ProcessUploadTest &t) {
                // After a time-out the pass ends without reading the slot back, so the only read
                // is the one before the prepare.
                t.server().fault(Json{{"path", "/web/app/order_process_slot/101/upload"}, {"kind", "hang"}});
            },
            1, 1, 1, {}, Status::failed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Works kept by an earlier case would be recovered again and add to this case's counts.
        for (const auto &w : works())
            waitTask(orderWizard().removeOrderProcessUploadWork(*w.fileKey));
        storeWork(c.lineId, c.slotId);
        if (c.arrange)
            c.arrange(*this);
        server().clearLog();
        delays.clear();
        waitTask(manager->recoverPendingWork());
        EXPECT_EQ(countRequests(QStringLiteral("/order_process_execution/%1").arg(c.lineId).toStdString()),
            c.snapshotReads);
        EXPECT_EQ(countRequests("/prepare"), c.prepares);
        EXPECT_EQ(countRequests("/upload"), c.uploads);
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(status(c.slotId), c.status);
        EXPECT_EQ(works().size(), c.workKept ? 1 : 0);
    }
}

TEST_F(ProcessUploadTest, ARefreshAfterAFailureWaitsAndSettlesAStrandedSlot)
{
    storeWork(1, 101);
    const ExecutionSlot slot = slotOf(1, 101);
    // The upload goes through but the settling read fails: the slot is left reconciling.
    server().fault(Json{{"path", "/web/app/order_process_execution/1"}, {"kind", "html"}, {"count", 1}});
    // No selectFile came before, so the submit has to take the file from the stored work.
    waitTask(manager->submitSelected(1, slot));
    ASSERT_EQ(status(101), Status::reconciling);
    EXPECT_TRUE(manager->loadFailure().value());

    waitTask(manager->refresh(1));
    // The failed read makes the next refresh wait once, between 1000 ms (exclusive) and 2000 ms.
    // The fault was for one request only, so this read succeeds, finds the slot accepted and
    // clears the work and its copy.
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_GT(delays[0].first, 1000);
    EXPECT_LE(delays[0].first, 2000);
    EXPECT_EQ(status(101), Status::accepted);
    EXPECT_TRUE(works().isEmpty());
    EXPECT_TRUE(managedFiles().isEmpty());
}

TEST_F(ProcessUploadTest, StoredWorkSurvivesARestartForItsOwnUserOnly)
{
    const ExecutionSlot slot = slotOf(1, 102);
    // Uses the app's own manager, since the recovery after a restart runs through the app's upload
    // hooks.
    waitTask(orderProcessFileUploadManager().selectFile(chosenFile(QStringLiteral("a.pdf")), 1, QStringLiteral("a.pdf"), slot));

    // Another user's session: recovery leaves the work alone.
    manager.reset();
    env->restart();
    odoo().init();
    ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("admin"), QStringLiteral("admin"))));
    server().clearLog();
    waitTask(app().uploadHooks().recoverPendingWork());
    // Not even a snapshot is read for another user's work.
    EXPECT_TRUE(uploadRequests().empty());
    // The owner is named explicitly because the signed-in user is now a different one.
    EXPECT_EQ(waitTask(orderWizard().listOrderProcessUploadWorkOf(BackendPrincipal{
                  server().baseUrl(), QStringLiteral("bcqi-fhsw"), 6})).size(), 1);

    // Its own user's restored session: the start-up recovery uploads it.
    env->restart();
    odoo().init();
    ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
    // The login only leaves a session behind; this second restart restores it and recovers from
    // there.
    ASSERT_TRUE(restartAndRecover());
    EXPECT_EQ(countRequests("/upload"), 1);
    EXPECT_TRUE(waitTask(orderWizard().listAllOrderProcessUploadWork()).isEmpty());
    EXPECT_EQ(orderProcessFileUploadManager().slotStatuses().value().value(102), Status::accepted);
}

// A program killed right after a file was selected loses nothing: the next start uploads it.
TEST_F(ProcessUploadTest, ASelectionOfAKilledProgramIsUploadedAtTheNextStart)
{
    const QString chosen = chosenFile(QStringLiteral("killed.pdf"));
    // The fixture's manager refers to objects of the run that ends here, so it goes before the
    // restart.
    manager.reset();
    env->restart();
    QProcess selector;
    selector.start(QStringLiteral(QORB_UPLOAD_SELECTOR_PATH),
        {env->root(), server().baseUrl(), chosen, QStringLiteral("1"), QStringLiteral("102")});
    ASSERT_TRUE(selector.waitForStarted());
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until the word appears. The loop also ends if
    // the program exits or stays silent for 30 s, and the assertion below then fails.
    while (!out.contains("selected") && selector.state() == QProcess::Running && selector.waitForReadyRead(30000))
        out += selector.readAllStandardOutput();
    ASSERT_TRUE(out.contains("selected")) << selector.readAllStandardError().constData();
    ::kill(pid_t(selector.processId()), SIGKILL);
    // The killed program must be gone before the next start opens the same folders.
    ASSERT_TRUE(selector.waitForFinished(5000));
    // Nothing was sent before the kill, so the upload counted below belongs to the recovery.
    EXPECT_EQ(countRequests("/prepare"), 0);

    ASSERT_TRUE(restartAndRecover());
    EXPECT_EQ(countRequests("/upload"), 1);
    const auto uploads = server().requestsTo(QStringLiteral("/web/app/order_process_slot/102/upload"));
    ASSERT_EQ(uploads.size(), 1u);
    // The file's whole content went out.
    int fileParts = 0;
    const Json form = Json::parse(uploads[0].value("body", std::string("{}")));
    // Form fields such as the token are plain values and a file part is an object with a size.
    // Counting the parts keeps the loop from passing when there is no file at all.
    for (const auto &[name, part] : form.items())
        if (part.is_object()) {
            ++fileParts;
            EXPECT_EQ(part.value("size", 0), int(std::string("solid 3d scan").size())) << name;
        }
    EXPECT_EQ(fileParts, 1);
    EXPECT_TRUE(waitTask(orderWizard().listAllOrderProcessUploadWork()).isEmpty());
    EXPECT_EQ(orderProcessFileUploadManager().slotStatuses().value().value(102), Status::accepted);
}

TEST_F(ProcessUploadTest, LogoutRemovesTheUsersWorksAndCopies)
{
    const ExecutionSlot slot = slotOf(1, 102);
    waitTask(manager->selectFile(chosenFile(QStringLiteral("a.pdf")), 1, QStringLiteral("a.pdf"), slot));
    // Opens another draft for the second work, so the logout has to reach beyond the current
    // draft.
    waitTask(orderWizard().initWizard());
    storeWork(1, 101);
    ASSERT_EQ(waitTask(orderWizard().listAllOrderProcessUploadWork()).size(), 2);
    ASSERT_EQ(managedFiles().size(), 2);

    waitTask(odoo().logout());
    QCoreApplication::processEvents();
    // The copies may be removed only after logout has returned, so the event loop is turned for up
    // to 50 × 10 ms, ending early once the folder is empty.
    for (int i = 0; i < 50 && !managedFiles().isEmpty(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(managedFiles().isEmpty());
    EXPECT_TRUE(manager->localSelections().value().isEmpty());
    EXPECT_TRUE(waitTask(orderWizard().listOrderProcessUploadWorkOf(
                    BackendPrincipal{server().baseUrl(), QStringLiteral("bcqi-fhsw"), 6})).isEmpty());
}

// A silent renewal gives the same user a new session id: the stored work and its copy stay.
TEST_F(ProcessUploadTest, ASessionRenewalKeepsTheUsersWork)
{
    storeWork(1, 101);
    const std::optional<QString> before = currentBackendSessionId();
    server().expireSessions();
    // With the old sessions expired, asking for a token forces the renewal. The check that the id
    // changed keeps the test from passing without one.
    EXPECT_FALSE(waitTask(odoo().getTemporalAccessToken()).isEmpty());
    ASSERT_NE(currentBackendSessionId(), before);
    // Nothing is expected to happen, so there is no condition to wait for: 20 turns of 10 ms give
    // a wrong removal time to run.
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(managedFiles().size(), 1);
    EXPECT_EQ(waitTask(orderWizard().listOrderProcessUploadWorkOf(
                  BackendPrincipal{server().baseUrl(), QStringLiteral("bcqi-fhsw"), 6})).size(), 1);
}

TEST_F(ProcessUploadTest, RequestsKeepOnlyTheBaseHostAndNeedASession)
{
    // A base address with a path of its own loses it.
    HttpOrderProcessFileUploadApi withPath(std::make_unique<QNetworkAccessManager>(),
        QUrl(server().baseUrl() + QStringLiteral("/odoo/app?db=x")), currentBackendSessionId);
    // The base's "/odoo/app" and its query are dropped, so the request goes to /web/app on the
    // same host.
    EXPECT_EQ(waitTask(withPath.retrieve(1)).steps.size(), 2);
    EXPECT_EQ(uploadRequests(), std::vector<std::string>{"GET /web/app/order_process_execution/1"});

    server().clearLog();
    // A missing id and an empty one are refused alike, before any request is sent, as the empty
    // log shows.
    for (const std::optional<QString> &id : {std::optional<QString>(), std::optional<QString>(QString())}) {
        HttpOrderProcessFileUploadApi noSession(std::make_unique<QNetworkAccessManager>(), QUrl(server().baseUrl()),
            [id] { return id; });
        EXPECT_EQ(failureOf(noSession.retrieve(1)), "Order process upload failed: unauthenticated");
        EXPECT_EQ(failureOf(noSession.prepare(101)), "Order process upload failed: unauthenticated");
    }
    EXPECT_TRUE(uploadRequests().empty());
}
