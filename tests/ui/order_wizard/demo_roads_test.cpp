#include "order_wizard_fixture.h"
#include "busy_processors.h"
#include "slow_pipe.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/accessible_nodes.h"
#include "ui/file_dialog_keys.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/pages/orders/order_page.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/upload_progress_view.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QScrollBar>

// The roads a new user takes through the demo: the devserver's shipped data, the program's
// built-in settings (the fixture sets no code list or flag), photos and files chosen through
// the file dialog.

namespace {

// The number of call_kw requests of one method in the log.
int countOf(const std::vector<Json> &calls, const std::string &method)
{
    int n = 0;
    for (const Json &c : calls)
        n += c.value("method", "") == method;
    return n;
}

// The guided photo road of the demo "Leg cover Photo" (template 5): its category's
// definition has two camera steps with three photos, a guide, a guide PDF and a video.
class PhotoRoadTest : public OrderWizardTest {
protected:
    void SetUp() override
    {
        OrderWizardTest::SetUp();
        qorb::camera::PhotoImportNormalizer::setWorkerPath(
            QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
        waitTask(orderStepMediaManager().init());
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor(0x80, 0x60, 0x40));
        chosen = env->root() + QStringLiteral("/prosthesis.jpg");
        image.save(chosen, "JPEG");
    }
    void TearDown() override
    {
        qorb::camera::PhotoImportNormalizer::setWorkerPath({});
        OrderWizardTest::TearDown();
    }
    template<typename T = QPushButton>
    T *shown(QWidget *root, const char *name)
    {
        for (auto *w : root->findChildren<T *>(QString::fromLatin1(name)))
            if (w->isVisibleTo(nav.get()) && w->isEnabled())
                return w;
        return nullptr;
    }
    // Selects the photo in the camera component and confirms it.
    void importPhoto(OrderStepMediaPage *page)
    {
        QPointer<OrderStepMediaPage> alive(page);
        qorb::FilePickerOverride picker([this](const qorb::FilePickRequest &) { return QStringList{chosen}; });
        ASSERT_TRUE(waitUntil([&] { return shown(page, "photo-import-select"); }, 10000));
        shown(page, "photo-import-select")->click();
        ASSERT_TRUE(waitUntil([&] { return !alive || shown(page, "photo-import-confirm"); }, 20000));
        QPointer<qorb::camera::QorbCamera> camera = page->camera();
        ASSERT_TRUE(camera);
        const int before = camera->importProvider()->currentStepIndex();
        shown(page, "photo-import-confirm")->click();
        // Delivered: the component moved on, or the block or the page changed.
        ASSERT_TRUE(waitUntil([&] {
            return !alive || !camera || page->camera() != camera
                   || camera->importProvider()->currentStepIndex() > before;
        }, 20000));
    }
    // Through the guide screens to the camera, each screen read by `seen` before it is left.
    void passGuides(OrderStepMediaPage *page, const std::function<void()> &seen = {})
    {
        for (int i = 0; i < 3 && page->screen() != OrderStepMediaPage::Screen::capture; ++i) {
            if (seen)
                seen();
            if (auto *go = shown(page, "order-step-media-guide-continue"))
                go->click();
            else if (auto *start = shown(page, "order-step-media-guide-initiate-capture")) {
                QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
                start->click();
            }
            QCoreApplication::processEvents();
        }
    }
    int arrived()
    {
        int n = 0;
        const Json uploads = server().mediaUploads();
        for (const auto &[id, upload] : uploads.items())
            n += upload["count"].get<int>();
        return n;
    }
    QString chosen;
};

TEST_F(PhotoRoadTest, PhotosOfEveryStepAreImportedUploadedAndTheOrderIsConfirmed)
{
    OrderWizard *wizard = open(5);
    EXPECT_EQ(codes(wizard), (QStringList{"config", "medias", "summary"}));
    chooseVariant("1");
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::captureOverview; }, 15000));
    ASSERT_EQ(orderWizard().draft()->steps.size(), 2);
    for (const auto &step : orderWizard().draft()->steps)
        for (const auto &media : step.medias)
            ASSERT_TRUE(media.lineMediaId) << "the line's medias are linked";

    ASSERT_TRUE(waitUntil([&] { return shown(medias, "order-process-legacy-initiate-media-capture"); }));
    shot(QStringLiteral("demo_photo_overview"));
    shown(medias, "order-process-legacy-initiate-media-capture")->click();
    ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }));
    auto *page = qobject_cast<OrderStepMediaPage *>(nav->currentPage());
    ASSERT_TRUE(page);
    QPointer<OrderStepMediaPage> alive(page);
    // First block: its guide, its video, then the camera.
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::guide);
    QTest::qWait(300);
    shot(QStringLiteral("demo_photo_guide"));
    shown(page, "order-step-media-guide-continue")->click();
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::video);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
    shown(page, "order-step-media-guide-initiate-capture")->click();
    ASSERT_TRUE(waitUntil([&] { return shown(page, "photo-import-select"); }, 10000));
    QTest::qWait(300);
    shot(QStringLiteral("demo_photo_capture"));
    importPhoto(page);
    // Second block: two photos, no guide.
    ASSERT_TRUE(waitUntil([&] { return page->activeStepIndex() == 1; }, 15000));
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::capture);
    importPhoto(page);
    importPhoto(page);
    ASSERT_TRUE(waitUntil([&] { return !alive; }, 15000));
    // The overview while the uploads run, when they are still running.
    if (waitUntil([&] { return medias->findChild<UploadProgressView *>() || shown<BusyButton>(medias, "order-process-continue-to-last-step"); }, 15000)
        && medias->findChild<UploadProgressView *>())
        shot(QStringLiteral("demo_photo_progress"));

    // One multipart POST per photo, each to its own line media; then the completion panel.
    ASSERT_TRUE(waitUntil([&] { return shown<BusyButton>(medias, "order-process-continue-to-last-step"); }, 30000));
    QTest::qWait(300);
    shot(QStringLiteral("demo_photo_completion"));
    EXPECT_EQ(arrived(), 3);
    EXPECT_EQ(server().requestsTo(QStringLiteral("/web/app/order_line_media/upload")).size(), 3u);
    const Json uploads = server().mediaUploads();
    for (const auto &[id, upload] : uploads.items())
        EXPECT_EQ(upload["count"], 1) << "line media " << id;
    for (const auto &step : orderWizard().draft()->steps)
        EXPECT_EQ(step.status, StepStatus::done);

    shown<BusyButton>(medias, "order-process-continue-to-last-step")->click();
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 2; }, 15000));
    answers = {confirmRequest};
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }, 15000));
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
    EXPECT_EQ(dialogs.back().title, QStringLiteral("SUBMISSION DONE!"));
    EXPECT_EQ(countOf(calls(), "confirm_app_order"), 1);
}

// The photo step's "Select photo" by the keyboard's way through the file dialog: the path typed
// key by key, so that the name's completion list drops down, and Enter on the list. The photo
// waits to be confirmed, and the program lives on as the dialog is deleted.
TEST_F(PhotoRoadTest, APathTypedIntoTheFileDialogAndEnterOnItsCompletionListChoosesThePhoto)
{
    OrderWizard *wizard = open(5);
    chooseVariant("1");
    next(wizard);
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(medias);
    ASSERT_TRUE(waitUntil([&] { return shown(medias, "order-process-legacy-initiate-media-capture"); }, 15000));
    shown(medias, "order-process-legacy-initiate-media-capture")->click();
    ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }));
    auto *page = qobject_cast<OrderStepMediaPage *>(nav->currentPage());
    ASSERT_TRUE(page);
    passGuides(page);
    ASSERT_TRUE(waitUntil([&] { return shown(page, "photo-import-select"); }, 10000));
    ASSERT_NO_FATAL_FAILURE(
        chooseByTypedPath(shown(page, "photo-import-select"), chosen, [&] { return photoWaitsToBeConfirmed(page); }));
}

// Back out of the capture after the front photo was confirmed, then Initiate again: the road
// goes on from what is left, and every photo reaches the backend once.
TEST_F(PhotoRoadTest, LeavingTheCaptureKeepsTheConfirmedPhotoAndItIsSentOnce)
{
    OrderWizard *wizard = open(5);
    chooseVariant("1");
    next(wizard);
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::captureOverview; }, 15000));
    // Through the guide screens to the camera, then photos until the page goes or `until` holds.
    const auto capture = [&](const std::function<bool(OrderStepMediaPage *)> &until) {
        ASSERT_TRUE(waitUntil([&] { return shown(medias, "order-process-legacy-initiate-media-capture"); }, 30000));
        shown(medias, "order-process-legacy-initiate-media-capture")->click();
        ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }));
        QPointer<OrderStepMediaPage> page = qobject_cast<OrderStepMediaPage *>(nav->currentPage());
        ASSERT_TRUE(page);
        while (page && !until(page)) {
            if (auto *go = shown(page, "order-step-media-guide-continue"))
                go->click();
            else if (auto *start = shown(page, "order-step-media-guide-initiate-capture"))
                start->click();
            else if (shown(page, "photo-import-select"))
                importPhoto(page);
            QTest::qWait(50);
        }
    };
    capture([](OrderStepMediaPage *page) { return page->activeStepIndex() == 1; });
    const qint64 front = *orderWizard().draft()->steps.first().medias.first().lineMediaId;
    ASSERT_EQ(nav->currentRouteName(), QStringLiteral("order_step_media"));
    ASSERT_TRUE(shown(nav.get(), "navigatorBack"));
    shown(nav.get(), "navigatorBack")->click();
    ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() != QStringLiteral("order_step_media"); }));

    capture([](OrderStepMediaPage *) { return false; });
    ASSERT_TRUE(waitUntil([&] { return shown<BusyButton>(medias, "order-process-continue-to-last-step"); }, 30000));
    const Json uploads = server().mediaUploads();
    EXPECT_EQ(uploads.size(), 3u);
    for (const auto &[id, upload] : uploads.items())
        EXPECT_EQ(upload["count"], 1) << "line media " << id << (id == std::to_string(front) ? " (front)" : "");
}

// A photo confirmed from a slow source (a pipe fed a little at a time) whose page goes while
// "Saving photo…" shows is stored in its draft and reaches the backend once, whole: the page
// left by its Back control or by Esc, or the wizard then closed by its × and a new one begun
// before the copy ends (the new draft takes nothing of it); also with every processor busy. The
// wizard closed and the user signed out before the copy ends, another user (another clinic)
// signing in: nothing goes on that user's session, and the photo is sent once, whole, after its
// own user signs in again. The page opened again, which still asks for the photo, and another
// photo confirmed there before, just as or seconds after the first copy ends: one upload, of the
// photo confirmed last, whose body has the length it declares.
TEST_F(PhotoRoadTest, APhotoBeingSavedWhenItsPageGoesIsKeptInItsDraftAndSentOnce)
{
    enum class Leave { back, esc, wizardClosed, signedOutAnotherSignsIn, reopened };
    enum class Again { never, before, justAs, secondsAfter };
    const struct {
        const char *name;
        Leave leave;
        bool busy;
        Again again;
    } cases[] = {
        {"Back", Leave::back, false, Again::never},
        {"Esc", Leave::esc, false, Again::never},
        {"the wizard closed and a new one begun", Leave::wizardClosed, false, Again::never},
        {"Back, every processor busy", Leave::back, true, Again::never},
        {"reopened and confirmed again before the first copy ends", Leave::reopened, false, Again::before},
        {"reopened and confirmed again just as the first copy ends", Leave::reopened, false, Again::justAs},
        {"reopened and confirmed again seconds after the first copy ends", Leave::reopened, false, Again::secondsAfter},
        {"signed out, another user signs in", Leave::signedOutAnotherSignsIn, false, Again::never},
    };
    constexpr qsizetype kPiece = 4096;
    const QByteArray photo = patternedPhoto(64 * kPiece);
    // The photo confirmed again, of another length.
    const QByteArray other = patternedPhoto(163963);
    const QString otherPath = env->root() + QStringLiteral("/other.jpg");
    {
        QFile file(otherPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(other), other.size());
    }
    const QString kUpload = QStringLiteral("/web/app/order_line_media/upload");
    const QString photos = waitTask(AppStoragePaths().photoDirectory());
    // The item's status in the stored draft.
    const auto storedStatus = [](qint64 draftId, qint64 mediaId) -> std::optional<MediaStatus> {
        const auto store = OrderWizardDataCollection::open(waitTask(AppStoragePaths().databaseDirectory()));
        const std::optional<OrderWizardData> draft = orderWizardDatas(*store).get(draftId);
        for (const auto &step : draft ? draft->steps : QList<OrderWizardDataStep>{})
            for (const auto &media : step.medias)
                if (media.lineMediaId == mediaId)
                    return media.status;
        return std::nullopt;
    };
    // Through the wizard's medias step and the guides to the camera of a new photo page.
    const auto openCapture = [&](ProductMediasWidget *medias) -> QPointer<OrderStepMediaPage> {
        if (!waitUntil([&] { return shown(medias, "order-process-legacy-initiate-media-capture"); }, 15000))
            return nullptr;
        shown(medias, "order-process-legacy-initiate-media-capture")->click();
        if (!waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }))
            return nullptr;
        QPointer<OrderStepMediaPage> page = qobject_cast<OrderStepMediaPage *>(nav->currentPage());
        if (page)
            passGuides(page);
        return page && page->screen() == OrderStepMediaPage::Screen::capture ? page : nullptr;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BusyProcessors> busy;
        if (c.busy)
            busy.emplace();
        OrderWizard *wizard = open(5);
        chooseVariant("1");
        next(wizard);
        auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(1));
        ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::captureOverview; }, 15000));
        QPointer<OrderStepMediaPage> page = openCapture(medias);
        ASSERT_TRUE(page);
        const qint64 front = page->photoSteps().first().id;
        const qint64 draftId = orderWizard().draft()->localId;
        const QString kept = QDir(photos).filePath(QStringLiteral("%1.jpg").arg(front));

        const QString source = env->root() + QStringLiteral("/slow-%1.jpg").arg(front);
        SlowPipe pipe(source);
        ASSERT_TRUE(pipe.isOpen());
        pipe.offer(photo, kPiece);
        qorb::runDetached(page->handleStepDone(source, 0, front, false), QStringLiteral("slow photo"));
        const QString savingName = QStringLiteral("order-step-media-camera-saving");
        ASSERT_TRUE(waitUntil([&] {
            auto *saving = page->findChild<QLabel *>(savingName);
            return saving && saving->isVisibleTo(page) && saving->text() == QStringLiteral("Saving photo…");
        }, 10000));
        // About 2.5 s for the rest of the photo; 5 s while the users change.
        pipe.keepFeeding(partialPhotoCopyPath(photos, front), c.leave == Leave::signedOutAnotherSignsIn ? 80 : 40);
        switch (c.leave) {
        case Leave::esc:
            nav->activateWindow();
            page->setFocus();
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page.data(); }, 3000));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Leave::back:
        case Leave::wizardClosed:
        case Leave::signedOutAnotherSignsIn:
        case Leave::reopened:
            ASSERT_TRUE(shown(nav.get(), "navigatorBack"));
            shown(nav.get(), "navigatorBack")->click();
            break;
        }
        // Deleted as the event loop turns.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !page;
        }, 5000)) << "the photo page stayed";
        if (c.leave == Leave::wizardClosed || c.leave == Leave::signedOutAnotherSignsIn) {
            ASSERT_EQ(nav->currentPage(), wizard);
            answers = {DialogAnswer::with(true)};
            wizard->findChild<QPushButton *>(QStringLiteral("orderWizardClose"))->click();
            ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }, 5000));
        }
        if (c.leave == Leave::wizardClosed)
            open(5);
        QByteArray sent = photo;
        if (c.leave == Leave::signedOutAnotherSignsIn) {
            ASSERT_TRUE(waitTask(odoo().logout()));
            ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo2"), QStringLiteral("clinic2@qorb.example"))));
            server().clearLog();
            ASSERT_LT(pipe.fed(), photo.size()) << "the copy ended before the other user signed in";
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(kept); }, 15000)) << "the copy never ended";
            QTest::qWait(1500);
            EXPECT_TRUE(server().requestsTo(kUpload).empty()) << "sent on the other user's session";
            EXPECT_FALSE(server().mediaUploads().contains(std::to_string(front)));
            ASSERT_TRUE(waitTask(odoo().logout()));
            ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
        } else if (c.leave == Leave::reopened) {
            ASSERT_FALSE(QFile::exists(kept));
            QPointer<OrderStepMediaPage> again = openCapture(medias);
            ASSERT_TRUE(again);
            ASSERT_FALSE(again->photoSteps().isEmpty());
            ASSERT_EQ(again->photoSteps().first().id, front) << "the page opened again does not ask for the photo";
            switch (c.again) {
            case Again::never:
            case Again::before:
                ASSERT_LT(pipe.fed(), photo.size()) << "the first copy ended before the page was opened again";
                break;
            case Again::justAs:
                ASSERT_TRUE(waitUntil([&] { return QFile::exists(kept); }, 15000)) << "the first copy never ended";
                break;
            case Again::secondsAfter:
                ASSERT_TRUE(waitUntil([&] { return QFile::exists(kept); }, 15000)) << "the first copy never ended";
                QTest::qWait(2000);
                break;
            }
            qorb::runDetached(again->handleStepDone(otherPath, 0, front, false), QStringLiteral("photo again"));
            sent = other;
            // A first copy whose part the second one took over reads to its end.
            ASSERT_TRUE(waitUntil([&] { return pipe.fed() == photo.size(); }, 15000));
            pipe.end();
        } else {
            EXPECT_LT(pipe.fed(), photo.size()) << "the copy ended before the wizard was left";
        }
        const qint64 current = orderWizard().draft()->localId;

        ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains(std::to_string(front)); }, 30000))
            << "the photo was never sent";
        waitTask(orderStepMediaManager().reconcilePendingUploads());
        QTest::qWait(c.leave == Leave::reopened ? 1500 : 300);
        const Json upload = server().mediaUploads()[std::to_string(front)];
        EXPECT_EQ(upload["count"], 1);
        EXPECT_EQ(upload["uploads"][0]["size"], sent.size()) << "not the whole photo confirmed last";
        EXPECT_EQ(upload["uploads"][0]["known_content_length"], std::to_string(sent.size()));
        EXPECT_TRUE(waitUntil([&] { return storedStatus(draftId, front) == MediaStatus::done; }, 15000))
            << "the item is not done in its draft";
        if (c.leave == Leave::wizardClosed) {
            EXPECT_NE(current, draftId) << "the new wizard has a draft of its own";
            EXPECT_EQ(orderWizard().draft()->localId, current);
            EXPECT_EQ(storedStatus(current, front), std::nullopt) << "the new draft took the photo";
        }
        pipe.end();
        while (nav->depth() > 1)
            nav->pop();
        QTest::qWait(50);
    }
}

// The demo "Arm cover" (template 2) by the camera: every photo of its category's camera
// steps has a line media to upload to, and a photo taken arrives under its own.
TEST_F(PhotoRoadTest, TheArmCoversPhotosUploadToTheirLineMedias)
{
    OrderWizard *wizard = open(2);
    ASSERT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "extras", "summary"}));
    Form *config = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
    for (const auto &[name, choice] : {std::pair{"201", "202"}, {"202", "203"}, {"206", "213"}, {"207", "214"}})
        config->setValue(QString::fromLatin1(name), QString::fromLatin1(choice));
    QCoreApplication::processEvents();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
    for (const auto &[name, text] : {std::pair{"216", "52.5"}, {"217", "18"}, {"218", "CE042"}})
        measures->setValue(QString::fromLatin1(name), QString::fromLatin1(text));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 2);
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(2));
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::choice; }, 15000));
    medias->findChild<QPushButton *>(ProductMediasWidget::processTypeSelectionKey(QStringLiteral("steps")))->click();
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::captureOverview; }, 15000));
    ASSERT_EQ(orderWizard().draft()->steps.size(), 3);
    for (const auto &step : orderWizard().draft()->steps)
        for (const auto &media : step.medias)
            ASSERT_TRUE(media.lineMediaId) << "the line's medias are linked";
    const qint64 front = *orderWizard().draft()->steps.first().medias.first().lineMediaId;

    ASSERT_TRUE(waitUntil([&] { return shown(medias, "order-process-legacy-initiate-media-capture"); }));
    shown(medias, "order-process-legacy-initiate-media-capture")->click();
    ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }));
    auto *page = qobject_cast<OrderStepMediaPage *>(nav->currentPage());
    ASSERT_TRUE(page);
    // Through the guide screens to the camera; what they say is about an arm.
    QStringList said;
    passGuides(page, [&] {
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisible())
                said << label->text();
        for (QTextEdit *text : page->findChildren<QTextEdit *>())
            if (text->isVisible())
                said << text->toPlainText();
    });
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::capture);
    const QString all = said.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral(R"(\barm\b)")))) << all.toStdString();
    const QRegularExpression leg(QStringLiteral(R"(\b(leg|knee|calf|ankle|foot|heel)\b)"), QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(all.contains(leg)) << all.toStdString();
    importPhoto(page);
    ASSERT_TRUE(waitUntil([&] { return server().mediaUploads().contains(std::to_string(front)); }, 30000));
    EXPECT_EQ(server().mediaUploads()[std::to_string(front)]["count"], 1);
}

// What the user chose through the wizard reads back on the order's page, under the headings
// of the stored demo orders: the configuration, the measurements and the colours of the cover.
TEST_F(OrderWizardTest, ChoicesMadeThroughTheWizardReadBackOnTheOrderPage)
{
    using Pairs = std::vector<std::pair<const char *, const char *>>;
    const struct {
        qint64 templateId;
        Pairs config;
        Pairs measures;
        Pairs shown; // caption, value
        QStringList colours;
    } cases[] = {
        {1, {{"1", "2"}, {"2", "4"}}, {{"219", "45"}, {"220", "52.5"}},
         {{"Width", "80 cm"}, {"Calf circumference (cm)", "45"}, {"Cover length (cm)", "52.5"}}, {"Colour: Black"}},
        {2, {{"201", "202"}, {"202", "203"}, {"206", "213"}, {"207", "214"}}, {{"216", "52.5"}, {"217", "18"}, {"218", "CE042"}},
         {{"Side", "Right"}, {"Fixing", "Velcro"}, {"Circumference (cm)", "52.5"}, {"Length (cm)", "18"}, {"Patient label", "CE042"}},
         {"Fabric colour: Navy", "Trim colour: Black"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.templateId);
        OrderWizard *wizard = open(c.templateId);
        Form *config = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
        for (const auto &[name, value] : c.config)
            config->setValue(QString::fromLatin1(name), QString::fromLatin1(value));
        QCoreApplication::processEvents();
        next(wizard);
        ASSERT_EQ(wizard->steps()[wizard->currentStep()].code, QStringLiteral("measurements"));
        Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
        for (const auto &[name, value] : c.measures)
            measures->setValue(QString::fromLatin1(name), QString::fromLatin1(value));
        next(wizard);
        ASSERT_EQ(wizard->steps()[wizard->currentStep()].code, QStringLiteral("medias"));

        auto *page = new OrderPage(std::nullopt, orderWizard().orderId().value());
        nav->push(page, QStringLiteral("order_detail"));
        ASSERT_TRUE(waitUntil([&] {
            return !page->isLoading() && page->findChild<QWidget *>(QStringLiteral("configurationBlock"));
        }, 10000));
        QTest::qWait(150);
        for (const auto &[caption, value] : c.shown) {
            SCOPED_TRACE(caption);
            EXPECT_EQ(readValue(page, QString::fromUtf8(caption)), QString::fromUtf8(value));
        }
        QStringList colours;
        for (auto *box : page->findChildren<QWidget *>(QStringLiteral("colorBox")))
            colours << box->accessibleName();
        EXPECT_EQ(colours, c.colours);
        shot(QStringLiteral("ordered_%1").arg(c.templateId));
        nav->pop();
        nav->pop();
        QTest::qWait(50);
    }
}

// The direct-upload road of the demo "Leg cover Classic" (template 1): colour, width, then
// its category's execution takes a 3D scan and the signed sheet as files.
class DirectUploadRoadTest : public OrderWizardTest {
protected:
    // A file of the user's, in a folder of its own.
    QString userFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = env->root() + QStringLiteral("/picked/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }
    // Picks `path` for the slot through the file dialog and uploads it.
    void uploadInto(QWidget *view, qint64 slotId, const QString &path)
    {
        qorb::FilePickerOverride picker([path](const qorb::FilePickRequest &) { return QStringList{path}; });
        QPushButton *select = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            select = view->findChild<QPushButton *>(OrderProcessFileUploadSlots::selectFileActionKey(slotId));
            return select && select->isVisible() && select->isEnabled();
        }));
        select->click();
        QPushButton *upload = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            upload = view->findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(slotId));
            return upload && upload->isVisible() && upload->isEnabled();
        }));
        upload->click();
        ASSERT_TRUE(waitUntil([&] {
            return view->findChild<QLabel *>(OrderProcessFileUploadSlots::uploadedSlotStateKey(slotId));
        }, 15000));
    }
    // The wizard on its medias step, the choice of road shown; nullptr if it is not.
    ProductMediasWidget *toMediasChoice(OrderWizard *wizard)
    {
        chooseVariant("2");
        Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey))->setValue(QStringLiteral("2"), QStringLiteral("4"));
        next(wizard);
        Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
        measures->setValue(QStringLiteral("219"), QStringLiteral("45"));
        measures->setValue(QStringLiteral("220"), QStringLiteral("52"));
        next(wizard);
        auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(2));
        EXPECT_TRUE(medias);
        if (!medias || !waitUntil([&] { return medias->view() == ProductMediasWidget::View::choice; }, 15000))
            return nullptr;
        return medias;
    }
    // The wizard on its medias step, the direct-upload list shown.
    ProductMediasWidget *toDirectUpload(OrderWizard *wizard)
    {
        ProductMediasWidget *medias = toMediasChoice(wizard);
        EXPECT_TRUE(medias);
        if (!medias)
            return nullptr;
        medias->findChild<QPushButton *>(ProductMediasWidget::processTypeSelectionKey(QStringLiteral("direct_upload")))->click();
        EXPECT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::directUpload; }, 15000));
        return medias;
    }
    // The button's place in the viewport of the list: fully shown or not.
    static bool inView(QScrollArea *list, QWidget *button)
    {
        const QRect shown(button->mapTo(list->viewport(), QPoint(0, 0)), button->size());
        return button->isVisible() && list->viewport()->rect().contains(shown);
    }
};

TEST_F(DirectUploadRoadTest, TwoFilesAreUploadedOnceEachAndTheOrderIsConfirmedOnce)
{
    OrderWizard *wizard = open(1);
    ASSERT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "summary"}));
    chooseVariant("2");
    Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey))->setValue(QStringLiteral("2"), QStringLiteral("4"));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
    measures->setValue(QStringLiteral("219"), QStringLiteral("45"));
    measures->setValue(QStringLiteral("220"), QStringLiteral("52"));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 2);
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(2));
    ASSERT_TRUE(medias);
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::choice; }, 15000));
    auto *card = medias->findChild<QPushButton *>(ProductMediasWidget::processTypeSelectionKey(QStringLiteral("direct_upload")));
    ASSERT_TRUE(card);
    card->click();
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::directUpload; }, 15000));
    const qint64 lineId = orderWizard().draftOrder().value()->lines->first().id;
    // The line's execution: "3D scan" (required), "Extra drawing" (optional), "Signed sheet" (required).
    const qint64 scan = lineId * 100 + 1;
    const qint64 sheet = lineId * 100 + 3;
    const QString scanFile = userFile(QStringLiteral("prosthesis.stl"), "solid prosthesis\nendsolid prosthesis\n");
    const QString sheetFile = userFile(QStringLiteral("sheet.pdf"), "%PDF-1.4\n%%EOF\n");
    ASSERT_FALSE(scanFile.isEmpty());
    ASSERT_FALSE(sheetFile.isEmpty());
    uploadInto(medias, scan, scanFile);
    uploadInto(medias, sheet, sheetFile);
    shot(QStringLiteral("demo_direct_upload_done"));

    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 3; }, 15000));
    answers = {confirmRequest};
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }, 15000));
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
    EXPECT_EQ(countOf(calls(), "confirm_app_order"), 1);
    for (const qint64 slot : {scan, sheet}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(server().requestsTo(QStringLiteral("/web/app/order_process_slot/%1/upload").arg(slot)).size(), 1u);
    }
    EXPECT_TRUE(server().requestsTo(QStringLiteral("/web/app/order_process_slot/%1/upload").arg(lineId * 100 + 2)).empty());
}

// A file chosen by the keyboard's way through the file dialog: the path typed key by key, so that
// the name's completion list drops down, and Enter on the list. The slot shows the file with its
// "Upload file", and the program lives on as the dialog is deleted.
TEST_F(DirectUploadRoadTest, APathTypedIntoTheFileDialogAndEnterOnItsCompletionListChoosesTheFile)
{
    ProductMediasWidget *medias = toDirectUpload(open(1));
    ASSERT_TRUE(medias);
    const qint64 scan = orderWizard().draftOrder().value()->lines->first().id * 100 + 1;
    const QString file = userFile(QStringLiteral("prosthesis.stl"), "solid prosthesis\nendsolid prosthesis\n");
    QPushButton *select = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        select = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::selectFileActionKey(scan));
        return select && select->isVisible() && select->isEnabled();
    }));
    const QString link = QStringLiteral("order-process-slot-%1-selected-file").arg(scan);
    ASSERT_NO_FATAL_FAILURE(chooseByTypedPath(select, file, [&] {
        auto *name = medias->findChild<QPushButton *>(link);
        auto *upload = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(scan));
        return name && name->isVisible() && name->text() == QStringLiteral("prosthesis.stl") && upload
               && upload->isVisible();
    }));
}

// Tab goes through the file step's slots from the first to the last, as they read down the page:
// with the list opened by a click or by Enter on its road, and after the list was rebuilt for a
// file picked in the second slot.
TEST_F(DirectUploadRoadTest, TabGoesThroughTheSlotsFromTheFirstToTheLast)
{
    enum class Entry { click, enter, rebuilt };
    const struct {
        const char *name;
        Entry entry;
    } cases[] = {{"opened by a click", Entry::click}, {"opened by Enter", Entry::enter}, {"rebuilt", Entry::rebuilt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrderWizard *wizard = open(1);
        QApplication::setActiveWindow(nav.get());
        ProductMediasWidget *medias = nullptr;
        if (c.entry == Entry::enter) {
            medias = toMediasChoice(wizard);
            ASSERT_TRUE(medias);
            auto *road = medias->findChild<QPushButton *>(ProductMediasWidget::processTypeSelectionKey(QStringLiteral("direct_upload")));
            ASSERT_TRUE(road);
            road->setFocus(Qt::TabFocusReason);
            QTest::keyClick(road, Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::directUpload; }, 15000));
        } else {
            medias = toDirectUpload(wizard);
        }
        ASSERT_TRUE(medias);
        const qint64 lineId = orderWizard().draftOrder().value()->lines->first().id;
        const auto selectOf = [&](int slot) {
            QPushButton *select = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                select = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::selectFileActionKey(lineId * 100 + slot));
                return select && select->isVisible();
            }));
            return select;
        };
        if (c.entry == Entry::rebuilt) {
            const QString path = userFile(QStringLiteral("drawing.pdf"), "%PDF-1.4\n");
            qorb::FilePickerOverride picker([path](const qorb::FilePickRequest &) { return QStringList{path}; });
            QPushButton *second = selectOf(2);
            ASSERT_TRUE(second);
            second->setFocus(Qt::TabFocusReason);
            QTest::keyClick(second, Qt::Key_Space);
            ASSERT_TRUE(waitUntil([&] {
                return medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(lineId * 100 + 2));
            }));
            QTest::qWait(50);
        }
        std::vector<QWidget *> selects;
        for (int slot = 1; slot <= 3; ++slot) {
            QPushButton *select = selectOf(slot);
            ASSERT_TRUE(select);
            selects.push_back(select);
        }
        // From the window's first control, as a user who starts over with Tab.
        wizard->findChild<QPushButton *>(QStringLiteral("orderWizardClose"))->setFocus(Qt::TabFocusReason);
        std::vector<QWidget *> reached;
        for (int i = 0; i < 80 && reached.size() < selects.size(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : nav.get(), Qt::Key_Tab);
            focus = QApplication::focusWidget();
            if (std::find(selects.begin(), selects.end(), focus) != selects.end()
                && std::find(reached.begin(), reached.end(), focus) == reached.end())
                reached.push_back(focus);
        }
        EXPECT_EQ(reached, selects);
        nav->pop();
        QTest::qWait(50);
    }
}

// The direct-upload list of the demo's "Leg cover Classic" at the size the wizard gives it:
// after the file dialog the list stays where the user left it with the slot's "Upload file" in
// view, and Next names the slots still missing.
struct HalfDoneSlot {
    const char *name;
    qint64 slotOffset; // slot id = line id * 100 + offset
    const char *file;
    const char *missing;     // "Files still missing: ..."
    const char *notUploaded; // "Chosen but not uploaded yet: ..."
};
void PrintTo(const HalfDoneSlot &slot, std::ostream *out)
{
    *out << slot.name;
}

class HalfDoneSlotTest : public DirectUploadRoadTest, public ::testing::WithParamInterface<HalfDoneSlot> {};

TEST_P(HalfDoneSlotTest, AfterTheFileDialogTheSlotsUploadStaysInViewAndNextNamesWhatIsMissing)
{
    const HalfDoneSlot &c = GetParam();
    OrderWizard *wizard = open(1);
    ProductMediasWidget *medias = toDirectUpload(wizard);
    ASSERT_TRUE(medias);
    const qint64 lineId = orderWizard().draftOrder().value()->lines->first().id;
    const qint64 slotId = lineId * 100 + c.slotOffset;
    QPushButton *select = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        select = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::selectFileActionKey(slotId));
        return select && select->isVisible();
    }));
    auto *list = medias->findChild<OrderProcessExecutionWizard *>()->findChild<QScrollArea *>();
    ASSERT_TRUE(list);
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list is taller than the wizard's space";
    // Scrolled down to the slot, as the user does to reach it.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_TRUE(inView(list, select));
    const int at = list->verticalScrollBar()->value();
    ASSERT_GT(at, 0);

    const QString path = userFile(QString::fromLatin1(c.file), "solid\n");
    {
        qorb::FilePickerOverride picker([path](const qorb::FilePickRequest &) { return QStringList{path}; });
        select->click();
        QPushButton *upload = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            upload = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(slotId));
            return upload && upload->isVisible();
        }));
    }
    // Whatever rebuilds follow (the kept choice, the draft, the next snapshot), the list stays.
    QTest::qWait(600);
    auto *upload = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(slotId));
    ASSERT_TRUE(upload);
    list = medias->findChild<OrderProcessExecutionWizard *>()->findChild<QScrollArea *>();
    EXPECT_GT(list->verticalScrollBar()->value(), 0) << "not back at the top";
    EXPECT_TRUE(inView(list, upload)) << "\"Upload file\" of the slot in view";
    shot(QStringLiteral("direct_upload_chosen_") + QString::fromLatin1(c.name));

    dialogs.clear();
    dialogShot = QStringLiteral("incomplete_files_") + QString::fromLatin1(c.name);
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.empty(); }, 15000));
    EXPECT_EQ(wizard->currentStep(), 2);
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("order-process-incomplete-files"));
    EXPECT_EQ(dialogs.back().text,
              QStringLiteral("Complete all required uploads and upload any selected optional files before proceeding.\n\n"
                             "Files still missing: %1\n\nChosen but not uploaded yet: %2")
                  .arg(QString::fromLatin1(c.missing), QString::fromLatin1(c.notUploaded)));
}

INSTANTIATE_TEST_SUITE_P(
    DemoSlots, HalfDoneSlotTest,
    ::testing::Values(HalfDoneSlot{"signed_sheet", 3, "sheet.pdf", "3D scan", "Signed sheet"},
                      HalfDoneSlot{"extra_drawing", 2, "drawing.pdf", "3D scan, Signed sheet", "Extra drawing"}),
    [](const auto &info) { return std::string(info.param.name); });

// The upload of the demo's "Signed sheet", at the end of the list, failing at the backend: the
// list keeps the place where the user left it, the failure and its "Retry upload" in view and
// the keyboard focus on "Retry upload".
struct FailedUpload {
    const char *name;
    int status;
    const char *body;
};
void PrintTo(const FailedUpload &upload, std::ostream *out)
{
    *out << upload.name;
}

class FailedUploadTest : public DirectUploadRoadTest, public ::testing::WithParamInterface<FailedUpload> {};

TEST_P(FailedUploadTest, TheListKeepsItsPlaceWithTheFailureAndItsRetryInView)
{
    const FailedUpload &c = GetParam();
    OrderWizard *wizard = open(1);
    ProductMediasWidget *medias = toDirectUpload(wizard);
    ASSERT_TRUE(medias);
    const qint64 sheet = orderWizard().draftOrder().value()->lines->first().id * 100 + 3;
    const auto shown = [&](const QString &key) -> QPushButton * {
        for (auto *b : medias->findChildren<QPushButton *>(key))
            if (b->isVisible())
                return b;
        return nullptr;
    };
    QPushButton *select = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (select = shown(OrderProcessFileUploadSlots::selectFileActionKey(sheet))); }));
    QScrollArea *list = medias->findChild<OrderProcessExecutionWizard *>()->findChild<QScrollArea *>();
    ASSERT_TRUE(list);
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list is taller than the wizard's space";
    // Scrolled down to the slot, as the user does to reach it.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_TRUE(inView(list, select));

    const QString path = userFile(QStringLiteral("sheet.pdf"), "%PDF-1.4\n%%EOF\n");
    qorb::FilePickerOverride picker([path](const qorb::FilePickRequest &) { return QStringList{path}; });
    QTest::mouseClick(select, Qt::LeftButton);
    QPushButton *upload = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        upload = shown(OrderProcessFileUploadSlots::uploadFileActionKey(sheet));
        return upload && upload->isEnabled() && inView(list, upload)
               && !list->findChild<QObject *>(QStringLiteral("scrollHold"));
    }));
    const int at = list->verticalScrollBar()->value();
    ASSERT_GT(at, 0);
    server().fault(Json{{"path", QStringLiteral("/web/app/order_process_slot/%1/upload").arg(sheet).toStdString()},
                        {"kind", "reply"}, {"status", c.status}, {"body", c.body}, {"count", -1}});
    QTest::mouseClick(upload, Qt::LeftButton);

    const auto failure = [&]() -> QLabel * {
        for (QLabel *l : medias->findChildren<QLabel *>())
            if (l->isVisible() && l->text() == QStringLiteral("Upload failed. Please retry."))
                return l;
        return nullptr;
    };
    // Settled: the failure shown and no rebuild still holding the list's place.
    QPushButton *retry = nullptr;
    const auto settled = [&] {
        retry = shown(OrderProcessFileUploadSlots::uploadFileActionKey(sheet));
        return failure() && retry && retry->text() == QStringLiteral("Retry upload")
               && !list->findChild<QObject *>(QStringLiteral("scrollHold"));
    };
    ASSERT_TRUE(waitUntil(settled, 15000));
    EXPECT_GE(list->verticalScrollBar()->value(), at) << "the list went up";
    EXPECT_TRUE(inView(list, failure()));
    EXPECT_TRUE(inView(list, retry));
    EXPECT_TRUE(retry->hasFocus()) << "focus on "
                                    << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                                    : std::string("nothing"));
    shot(QStringLiteral("direct_upload_failed_") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    DemoSheet, FailedUploadTest,
    ::testing::Values(FailedUpload{"refused", 422, R"({"error":"invalid_upload"})"},
                      FailedUpload{"server_error", 500, R"({"error":null})"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
