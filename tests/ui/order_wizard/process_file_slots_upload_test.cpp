/*
 * Runs the direct-upload view, its manager and the HTTP upload calls together against a devserver,
 * from picking a file to the slot being shown as checked. The view's callbacks call the manager,
 * which asks its API object to read the snapshot, prepare a slot and send the file, and the view
 * redraws from the manager's observables. A shared clock object, moved on only by the pauses the
 * manager asks for, lets the failure test measure retry spacing without waiting for it. The last
 * test puts a proxy in between, which spoils one reply at a time. Every test must build its
 * manager before opening the view, and the view must be destroyed first.
 */
#include "../../integration/backend_manager_fixture.h"
#include "peak_memory.h"
#include "wait_until.h"
#include "ui/focus_drawing.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/session/backend_session_id.h"
#include "platform/file_picker.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>

using namespace std::chrono_literals;

namespace {

using Slots = OrderProcessFileUploadSlots;

// The direct-upload view over a real upload manager on the devserver's line 1.
class ProcessFileSlotsUploadTest : public DevServerManagerTest {
protected:
    // The base fixture comes first because the server, the data folder and the wizard used below
    // belong to it.
    void SetUp() override
    {
        DevServerManagerTest::SetUp();
        AppTheme::install(*qApp);
        // The manager is handed this wizard below, so its initialisation is run to the end before
        // the manager exists.
        waitTask(orderWizard().initWizard());
        files = std::make_unique<ManagedUploadFileStore>(env->dataFolder() + QStringLiteral("/managed"));
        // The wrapper owns the HTTP API and sees each snapshot read before it is passed on. The
        // manager knows only the interface, so it cannot tell the two apart.
        auto api = std::make_unique<PacedApi>(std::make_unique<HttpOrderProcessFileUploadApi>(
            std::make_unique<QNetworkAccessManager>(), QUrl(server().baseUrl()), currentBackendSessionId,
            std::chrono::milliseconds(1500)), pace);
        // The last two callbacks replace real pauses and real time. They capture the clock object
        // weakly: a strong copy inside the manager would keep it alive after TearDown lets go of
        // it, and leftover work would not notice that the test is over.
        manager = std::make_unique<OrderProcessFileUploadManager>(std::move(api), *files, currentBackendSessionId,
            listenBackendSessionId, [](const QString &, const Json &) {}, orderWizard(),
            [weak = std::weak_ptr<Pace>(pace)](std::chrono::milliseconds d) { return shortDelay(weak, d); },
            [weak = std::weak_ptr<Pace>(pace)] {
                // Hides the member of the same name on purpose, so the callback reads nothing from
                // the fixture, which may be gone when it runs. Without the clock object the time
                // reads 0.
                const auto pace = weak.lock();
                return pace ? pace->now : std::chrono::milliseconds(0);
            });
        // Set only now because the manager is built from callbacks that already need the clock
        // object. It does not own the manager.
        pace->manager = manager.get();
    }
    // Tears down in the reverse of the order of use: clock, view, manager, then the server
    // fixture.
    void TearDown() override
    {
        // Work the view or the manager left running resumes after this test without its state.
        pace.reset();
        // Before the manager, since the view holds the addresses of the manager's observables and
        // its callbacks keep a raw pointer to it.
        view.reset();
        manager.reset();
        DevServerManagerTest::TearDown();
    }

    // The manager's clock, which moves only by the pauses it asks for, so pacing is seen
    // the same on any machine; the coroutines hold it weakly and stop once the test is over.
    struct Pace {
        // Turns null by itself when the manager is destroyed, which is how a late refresh finds
        // out that it must not call it.
        QPointer<OrderProcessFileUploadManager> manager;
        std::chrono::milliseconds now{1000000};
        std::optional<std::chrono::milliseconds> lastFailure; // set by the test that watches failures
        std::vector<long long> spacings; // from the last failure to each read after it
    };
    // The upload endpoints, noting on the clock how long after the last failure each read went out.
    class PacedApi : public OrderProcessFileUploadApi {
    public:
        // Takes over the inner API but only watches the clock object, so a wrapper that outlives
        // the test does not prolong it.
        PacedApi(std::unique_ptr<OrderProcessFileUploadApi> inner, std::weak_ptr<Pace> pace)
            : _inner(std::move(inner)), _pace(std::move(pace))
        {
        }
        // Notes the spacing, then hands back the inner task as it is. This is no coroutine itself,
        // so the time is taken at the moment of the call and not at some later resumption.
        QCoro::Task<ExecutionSnapshot> retrieve(qint64 lineId) override
        {
            // Reads before the first noted failure add nothing. With a failure at 1000000 and a
            // pause of 2000 asked for since, the clock stands at 1002000 and 2000 is stored.
            if (auto pace = _pace.lock(); pace && pace->lastFailure)
                pace->spacings.push_back((pace->now - *pace->lastFailure).count());
            return _inner->retrieve(lineId);
        }
        QCoro::Task<PreparedSlot> prepare(qint64 slotId) override { return _inner->prepare(slotId); }
        QCoro::Task<UploadResult> upload(PreparedSlot slot, QString filePath) override
        {
            // Both arguments are owned by this call and moved on, so the inner coroutine keeps its
            // own slot and path while it is suspended.
            return _inner->upload(std::move(slot), std::move(filePath));
        }
        void close() override { _inner->close(); }

    private:
        std::unique_ptr<OrderProcessFileUploadApi> _inner;
        std::weak_ptr<Pace> _pace;
    };

    // Moves the clock by the pause asked for and waits a moment only.
    static QCoro::Task<void> shortDelay(std::weak_ptr<Pace> weak, std::chrono::milliseconds d)
    {
        // The clock jumps by the whole pause at once, before the wait. The strong reference ends
        // with this statement, so none is held while the coroutine is suspended.
        if (auto pace = weak.lock())
            pace->now += d;
        // A pause of 2000 ms takes about 10 ms of real time. The wait is still a real one, so the
        // event loop gets to run and a retry loop cannot spin without letting the view repaint.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        co_await timer;
    }
    // Stands in for the page that normally joins picker and manager. The slot and the extensions
    // are taken by value because they must survive the suspensions, and the result tells the view
    // whether a file was chosen.
    static QCoro::Task<bool> pickAndSelect(OrderProcessFileUploadManager *manager, ExecutionSlot slot,
                                           QStringList extensions)
    {
        qorb::FilePickRequest request;
        request.extensions = extensions;
        const QStringList paths = co_await qorb::FilePicker::open(request);
        // An empty list means that the picker was left without a choice; the manager is then not
        // called and the slot stays as it was.
        if (paths.isEmpty())
            co_return false;
        // Only the first path counts, further ones are ignored. The shown name is the bare file
        // name, such as scan.pdf, without its folder.
        co_await manager->selectFile(paths.first(), 1, QFileInfo(paths.first()).fileName(), slot);
        co_return true;
    }

    // The view's refresh.
    static QCoro::Task<void> viewRefresh(std::weak_ptr<Pace> weak)
    {
        // A refresh that starts after the test has ended finds the clock object or the manager
        // gone and returns without touching either.
        auto pace = weak.lock();
        if (!pace || !pace->manager)
            co_return;
        // The call is made while the pointer has just been checked; afterwards only the task is
        // used, not the manager pointer.
        QCoro::Task<void> refresh = pace->manager->refresh(1);
        // Dropped before suspending. Held across the wait, this reference would keep the clock
        // object alive past the reset in TearDown, and the weak pointers elsewhere would still
        // lock.
        pace.reset();
        co_await std::move(refresh);
    }

    // A file the user picks, in a folder of its own.
    QString chosenFile()
    {
        const QString path = env->dataFolder() + QStringLiteral("/chosen/scan.pdf");
        // QFile does not create missing folders, so opening for writing would fail without this.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // An empty string tells the caller that the file could not be made, and the tests assert
        // on it. The destructor of the file closes it on return, so its content is on disk before
        // anyone picks it.
        return file.open(QIODevice::WriteOnly) && file.write("solid 3d scan") > 0 ? path : QString();
    }

    // Wires the view to whatever manager is current at the moment of the call. A test that swaps
    // the manager must do so first, or the view would keep pointing at the old one.
    void openView()
    {
        OrderProcessExecutionWizard::Fields fields;
        fields.uploads = OrderProcessFileUploadObservables::of(*manager);
        fields.definitionSteps = &definitions;
        // Copied into the two callbacks below, which therefore stay bound to this manager and do
        // not follow the member.
        auto *m = manager.get();
        // Goes through the clock object rather than the raw pointer, because a refresh may still
        // be under way or asked for when the test ends.
        fields.onRefresh = [weak = std::weak_ptr<Pace>(pace)] { return viewRefresh(weak); };
        fields.onSelectFile = [m](ExecutionSlot slot, QStringList extensions) {
            return pickAndSelect(m, std::move(slot), std::move(extensions));
        };
        fields.onSubmit = [m](ExecutionSlot slot) { return m->submitSelected(1, std::move(slot)); };
        view = std::make_unique<OrderProcessExecutionWizard>(std::move(fields));
        view->resize(1280, 720);
        view->show();
    }


    // Declared before the manager, which holds a reference to it, so that it is destroyed after
    // the manager.
    std::unique_ptr<ManagedUploadFileStore> files;
    std::unique_ptr<OrderProcessFileUploadManager> manager;
    qorb::Observable<QList<OrderProcessDefinitionStep>> definitions;
    std::unique_ptr<OrderProcessExecutionWizard> view;
    std::shared_ptr<Pace> pace = std::make_shared<Pace>();
};

// Follows one file through the whole path with the mouse, and checks the requests it causes as
// well as what the slot shows at each stage.
TEST_F(ProcessFileSlotsUploadTest, APickedFileIsUploadedAndTheSlotChecked)
{
    const QString chosen = chosenFile();
    ASSERT_FALSE(chosen.isEmpty());
    QStringList offered;
    // Answers the picker without a dialog and keeps the extensions it was asked for. It captures
    // locals by reference, so it has to stay in this scope with them.
    qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &request) {
        offered = request.extensions;
        return QStringList{chosen};
    });

    // The list of requests compared at the end starts here, with the first snapshot read.
    server().clearLog();
    // Loaded before the view opens, so that the slot's button is there at once and can be looked
    // up without waiting.
    waitTask(manager->refresh(1));
    openView();
    QPushButton *select = view->findChild<QPushButton *>(Slots::selectFileActionKey(101));
    ASSERT_TRUE(select);
    QTest::mouseClick(select, Qt::LeftButton);
    // The upload button shows up only after the asynchronous selection has gone through, hence the
    // wait instead of a direct lookup.
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)); }));
    // The view passes on the extensions of this slot as the devserver defines them, in the same
    // order.
    EXPECT_EQ(offered, (QStringList{"stl", "obj", "pdf"}));
    // Picking alone already puts exactly one file into the managed folder; nothing has been sent
    // yet.
    EXPECT_EQ(QDir(files->folder()).entryList(QDir::Files).size(), 1);
    auto *link = view->findChild<QPushButton *>(QStringLiteral("order-process-slot-101-selected-file"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), QStringLiteral("scan.pdf"));

    QTest::mouseClick(view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QLabel *>(Slots::uploadedSlotStateKey(101)); }));
    // The snapshot read at the start, then the upload and the read that confirms it.
    EXPECT_EQ(uploadEndpointRequests(server().log()), (std::vector<std::string>{"GET /web/app/order_process_execution/1",
                                    "POST /web/app/order_process_slot/101/prepare",
                                    "POST /web/app/order_process_slot/101/upload",
                                    "GET /web/app/order_process_execution/1"}));
    // A checked slot offers neither another upload nor another choice of file.
    EXPECT_FALSE(view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)));
    EXPECT_FALSE(view->findChild<QPushButton *>(Slots::selectFileActionKey(101)));
}

// "Upload file" pressed by Enter goes as the upload starts: the focus lands on what the slot
// shows of the chosen file, wearing the ring, and stays there once the slot is checked.
TEST_F(ProcessFileSlotsUploadTest, AnUploadByEnterLeavesTheFocusRingedOnTheChosenFile)
{
    const QString chosen = chosenFile();
    ASSERT_FALSE(chosen.isEmpty());
    qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &) { return QStringList{chosen}; });
    waitTask(manager->refresh(1));
    openView();
    view->activateWindow();
    // Qt gives keyboard focus to a widget only in the active window, so the focus checks would be
    // meaningless before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QPushButton *select = view->findChild<QPushButton *>(Slots::selectFileActionKey(101));
    ASSERT_TRUE(select);
    // Focus is given with the Tab reason, as a keyboard user would bring it here, and the key
    // press then goes to the focused button.
    select->setFocus(Qt::TabFocusReason);
    QTest::keyClick(select, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)); }));
    auto *upload = view->findChild<QPushButton *>(Slots::uploadFileActionKey(101));
    upload->setFocus(Qt::TabFocusReason);
    QTest::keyClick(upload, Qt::Key_Return);
    // Names the focus holder for the failure messages, and gives an empty string when nothing has
    // the focus.
    const auto focusName = [] { return QApplication::focusWidget() ? stopName(QApplication::focusWidget()) : QString(); };
    // The same two checks run twice: straight after the key press, and again once the slot is
    // shown as uploaded.
    for (const char *moment : {"uploading", "uploaded"}) {
        SCOPED_TRACE(moment);
        // Compared as a std::string, because comparing two char pointers would compare addresses
        // and not text.
        if (moment == std::string("uploaded")) {
            ASSERT_TRUE(waitUntil([&] { return view->findChild<QLabel *>(Slots::uploadedSlotStateKey(101)); }));
        }
        ASSERT_TRUE(waitUntil([&] {
            return QApplication::focusWidget()
                   && QApplication::focusWidget()->objectName() == QLatin1String("order-process-slot-101-selected-file");
        })) << "focus on " << focusName().toStdString();
        // Drawn once the slot's last rebuild has settled, on a busy machine too.
        EXPECT_TRUE(waitUntil([&] {
            // Fetched anew on every poll, since a rebuild of the slot may replace the widget. The
            // weakest of the four sides must reach 0.9, so a ring cut off on one side does not
            // pass.
            QWidget *focused = QApplication::focusWidget();
            return focused && ringSides(focused).least() >= 0.9;
        })) << "no ring on " << focusName().toStdString();
    }
}

TEST_F(ProcessFileSlotsUploadTest, ASnapshotThatKeepsFailingIsReadAgainAtAPace)
{
    // The count is far above the reads this test waits for, so the snapshot does not recover in
    // the middle of it.
    server().fault(Json{{"path", "/web/app/order_process_execution/1"}, {"kind", "reply"}, {"status", 500},
                        {"body", R"({"error":"internal"})"}, {"count", 1000}});
    // When the last read failed, on the manager's clock.
    auto failures = manager->loadFailure().listen([this](const auto &failure) {
        // The observable also reports when a failure is cleared; that must not move the time of
        // the last one.
        if (failure)
            pace->lastFailure = pace->now;
    });
    drive(manager->refresh(1));
    ASSERT_TRUE(manager->loadFailure().value());
    openView();
    // Three spacings need three further reads, so the pause is seen to hold for repeated retries
    // and not just the first.
    ASSERT_TRUE(waitUntil([&] { return pace->spacings.size() >= 3; }));
    // Each read after a failure went out two seconds after it at the soonest.
    for (long long s : pace->spacings)
        EXPECT_GE(s, 2000);
    // Between a read and its failure the view may show its spinner.
    EXPECT_TRUE(waitUntil([&] {
        // Searches all labels below the view for the visible text, so the test does not depend on
        // where the message sits.
        for (QLabel *l : view->findChildren<QLabel *>())
            if (l->isVisible() && l->text() == QStringLiteral("We could not load the file upload steps. Please try again."))
                return true;
        return false;
    }));
    view.reset();
}

// Passes a request of the upload routes on to the devserver, multipart bodies included.
void forwardTo(int port, const httplib::Request &req, httplib::Response &res)
{
    httplib::Client client("127.0.0.1", port);
    // The session cookie is the only request header copied, so the devserver sees the same session
    // as without the proxy.
    const httplib::Headers headers{{"Cookie", req.get_header_value("Cookie")}};
    httplib::MultipartFormDataItems items;
    // The parsed parts are rebuilt one by one, keeping field name, file name and content type; the
    // client then writes a multipart body of its own.
    for (const auto &[name, part] : req.files)
        items.push_back({part.name, part.content, part.filename, part.content_type});
    // Everything that is neither a GET nor multipart is posted on as JSON.
    httplib::Result answer = req.method == "GET" ? client.Get(req.path, headers)
        : req.is_multipart_form_data()           ? client.Post(req.path, headers, items)
                                                 : client.Post(req.path, headers, req.body, "application/json");
    // Without a connection there is no response to read from, so a 502 is sent before the result
    // is dereferenced.
    if (!answer) {
        res.status = 502;
        return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
}

// Endless, trickling and oversized answers to the prepare or upload request end the attempt
// within the reply bound, the slot offers Retry, and a retry against a sound backend uploads.
TEST_F(ProcessFileSlotsUploadTest, HostileUploadRepliesFailTheSlotInTimeAndRetryUploads)
{
    // The memory checks below rest on this reading. Where the system does not provide it, the test
    // fails here instead of comparing nothing.
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    // 1 MiB, given to the API as its last argument and used again in the memory bound.
    constexpr qint64 cap = 1 << 20;
    FakeHttpServer proxy;
    const int port = server().port();
    const std::string prepare = "/web/app/order_process_slot/101/prepare";
    const std::string upload = "/web/app/order_process_slot/101/upload";
    auto forward = [port](const httplib::Request &req, httplib::Response &res) { forwardTo(port, req, res); };
    proxy.on("GET", "/web/app/order_process_execution/1", forward);
    // Not wrapped in the pacing API, so this test records no spacings. The requests go to the
    // proxy, which passes them on or spoils them.
    auto api = std::make_unique<HttpOrderProcessFileUploadApi>(std::make_unique<QNetworkAccessManager>(),
        QUrl(proxy.baseUrl()), currentBackendSessionId, std::chrono::milliseconds(5000), std::chrono::milliseconds(1500),
        cap);
    // Replaces the manager from SetUp, which has no view yet. The file store is kept and shared
    // with the new one.
    manager = std::make_unique<OrderProcessFileUploadManager>(std::move(api), *files, currentBackendSessionId,
        listenBackendSessionId, [](const QString &, const Json &) {}, orderWizard(),
        [weak = std::weak_ptr<Pace>(pace)](std::chrono::milliseconds d) { return shortDelay(weak, d); });
    // The pointer went null with the old manager; unless it is set again, the view's refresh would
    // return without reading.
    pace->manager = manager.get();

    const QString chosen = chosenFile();
    ASSERT_FALSE(chosen.isEmpty());
    qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &) { return QStringList{chosen}; });
    waitTask(manager->refresh(1));
    openView();
    QTest::mouseClick(view->findChild<QPushButton *>(Slots::selectFileActionKey(101)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)); }));

    // One spoiled reply each: the handler answers the request named by the flag, and the other
    // request is forwarded.
    struct Case {
        const char *name;
        bool onUpload; // else on prepare
        FakeHttpServer::Handler answer;
    } cases[] = {
        {"prepare answered by an endless stream", false, FakeHttpServer::endless()},
        {"prepare answered a byte now and then", false, FakeHttpServer::trickle(R"({"token": )", 100ms)},
        {"prepare answered with 100 MB", false, FakeHttpServer::sized(100u << 20)},
        {"upload answered by an endless compressed stream", true, FakeHttpServer::endless(true)},
        {"upload answered a byte now and then", true, FakeHttpServer::trickle(R"({"state": )", 100ms)},
        {"upload answered with 100 MB", true, FakeHttpServer::sized(100u << 20)},
    };
    // Accepts the message only in a visible label, so leftovers in hidden widgets do not count.
    auto failureShown = [&] {
        for (QLabel *l : view->findChildren<QLabel *>())
            if (l->isVisible() && l->text() == QStringLiteral("Upload failed. Please retry."))
                return true;
        return false;
    };
    // The cases share one slot and one chosen file: each starts from the retry button that the
    // case before left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes are set on every round, because the handler of the previous case would
        // otherwise stay in place.
        proxy.on("POST", prepare, c.onUpload ? FakeHttpServer::Handler(forward) : c.answer);
        proxy.on("POST", upload, c.onUpload ? c.answer : FakeHttpServer::Handler(forward));
        QPushButton *button = nullptr;
        // Looked up again each time, since the slot rebuilds its buttons. The inner parentheses
        // mark the assignment in the condition as intended.
        ASSERT_TRUE(waitUntil([&] { return (button = view->findChild<QPushButton *>(Slots::uploadFileActionKey(101))); }));
        // Taken right before the click, so that only the growth during this attempt is measured.
        const PeakMemory peak;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        // The wait allows more than the 6000 ms checked below, so an attempt that ends late is
        // reported with its real duration and not just as a timeout.
        ASSERT_TRUE(waitUntil([&] { return failureShown() && view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)); },
                              15000));
        // The bound of the reply, then the read that checks whether the file arrived anyway.
        EXPECT_LT(clock.elapsed(), 6000);
        // 1 MiB plus 64 MiB makes 65 MiB, which is less than the 100 MiB answers: holding one of
        // those whole would break the bound.
        EXPECT_LT(peak.growth(), cap + (64 << 20)) << "peak grew by " << peak.growth() / 1024 / 1024 << " MiB";
        EXPECT_EQ(view->findChild<QPushButton *>(Slots::uploadFileActionKey(101))->text(), QStringLiteral("Retry upload"));
    }

    // With both routes forwarding again, the same slot must get through, which shows that the
    // failed attempts left nothing behind that blocks it.
    proxy.on("POST", prepare, forward);
    proxy.on("POST", upload, forward);
    QTest::mouseClick(view->findChild<QPushButton *>(Slots::uploadFileActionKey(101)), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return view->findChild<QLabel *>(Slots::uploadedSlotStateKey(101)); }, 15000));
}

} // namespace
