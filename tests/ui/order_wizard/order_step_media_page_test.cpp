/*
 * Tests the wizard's photo page and the address and picture helpers it uses. The helper tests run
 * on plain tables and images. The page tests build blocks, save them as the draft's steps and push
 * a page over them, then either press widgets found by object name or hand photos over through
 * handleStepDone and handleComplete. Results are read back from the page, the database, the photo
 * folder, the recorded events and the server's upload log. Saving, uploading and closing finish
 * later than the call that starts them, so the tests wait on conditions, and before many presses
 * they wait until the new screen accepts one.
 */
#include "order_wizard_fixture.h"

#include "../double_press.h"
#include "../photo_copy_fault.h"

#include "fake_http_server.h"
#include "photo_files.h"
#include "logic/capture/media_capture_persistence.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/media_viewport.h"
#include "qorb_camera/src/view/qorb_camera.h"
#include "ui/accessible_nodes.h"
#include "ui/media/media_module.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/pages/order_wizard/capture/media_overlay.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/widgets/step_press_gate.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QElapsedTimer>
#include <QImageWriter>

#include <optional>


using namespace std::chrono_literals;
using Screen = OrderStepMediaPage::Screen;

namespace {

// The laterality picks one path and that path alone decides the result. "L" with an empty left
// path gives no address, although the right one is filled in; there is no fallback to the other
// side.
TEST(CaptureRules, OverlaysAreBackendPathsChosenByLaterality)
{
    const QString base = QStringLiteral("http://127.0.0.1:8069");
    const struct {
        const char *name;
        std::optional<QString> laterality;
        // An optional holding an empty string and a nullopt are two different inputs. The table
        // has a case for each, and both must end as nullopt.
        std::optional<QString> left, right;
        std::optional<QString> expected;
    } cases[] = {
        {"l takes the left one", QStringLiteral("l"), QStringLiteral("/o/l.png"), QStringLiteral("/o/r.png"),
         QStringLiteral("http://127.0.0.1:8069/o/l.png")},
        {"L takes the left one", QStringLiteral("L"), QStringLiteral("/o/l.png"), QStringLiteral("/o/r.png"),
         QStringLiteral("http://127.0.0.1:8069/o/l.png")},
        {"R takes the right one", QStringLiteral("R"), QStringLiteral("/o/l.png"), QStringLiteral("/o/r.png"),
         QStringLiteral("http://127.0.0.1:8069/o/r.png")},
        {"no laterality: right", std::nullopt, QStringLiteral("/o/l.png"), QStringLiteral("/o/r.png"),
         QStringLiteral("http://127.0.0.1:8069/o/r.png")},
        {"empty path: none", QStringLiteral("L"), QString(), QStringLiteral("/o/r.png"), std::nullopt},
        {"absent path: none", std::nullopt, QStringLiteral("/o/l.png"), std::nullopt, std::nullopt},
        {"user-info host", QStringLiteral("L"), QStringLiteral("@evil.example/x.png"), std::nullopt, std::nullopt},
        {"another host", QStringLiteral("L"), QStringLiteral("//evil.example/x.png"), std::nullopt, std::nullopt},
        {"a relative name", QStringLiteral("L"), QStringLiteral("x.png"), std::nullopt, std::nullopt},
        {"a scheme", QStringLiteral("L"), QStringLiteral("https://evil.example/x.png"), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrderWizardDataStepMedia media;
        media.overlayLeft = c.left;
        media.overlayRight = c.right;
        EXPECT_EQ(mediaOverlayAddress(media, c.laterality, base), c.expected);
    }
}

// Guides are treated more loosely than overlays: a complete http or https address on another host
// is accepted as it stands, while a path with one leading slash is joined to the base.
// "//evil.example/g.pdf" also starts with a slash but names a host, so it is refused.
TEST(CaptureRules, GuideAddressesAreBackendPathsOrWebAddresses)
{
    const QString base = QStringLiteral("http://127.0.0.1:8069");
    const struct {
        const char *url;
        const char *expected; // empty: refused
    } cases[] = {
        {"/app_assets/guides/g.pdf", "http://127.0.0.1:8069/app_assets/guides/g.pdf"},
        {"https://cdn.example/g.pdf", "https://cdn.example/g.pdf"},
        {"http://cdn.example/v.webm", "http://cdn.example/v.webm"},
        {"ftp://cdn.example/g.pdf", ""},
        {"file:///etc/passwd", ""},
        {"//evil.example/g.pdf", ""},
        {"g.pdf", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const auto address = guideAddress(QString::fromLatin1(c.url), base);
        // A refused address is an empty optional and becomes QString() here. Qt compares a null
        // string equal to an empty one, so it matches the "" in the table.
        EXPECT_EQ(address ? address->toString() : QString(), QString::fromLatin1(c.expected));
    }
}

// Encodes a picture in memory, so the tests need no picture files. The buffer writes straight into
// `bytes`, and the format has to be named because a buffer has no file extension to derive it
// from.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// The picture arrives as base64 text. Covering 400 x 300 with 1600 x 800 takes the larger of
// 400/1600 = 0.25 and 300/800 = 0.375, and 0.375 gives the expected 600 x 300.
TEST(GuidePicture, DecodesAtItsShownSizeAndRefusesHugePictures)
{
    QImage wide(1600, 800, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    GuidePicture shown(QString::fromLatin1(encoded(wide, "jpeg").toBase64()));
    shown.resize(400, 300);
    shown.show();
    EXPECT_EQ(shown.shown().size(), QSize(600, 300)) << "decoded to cover the 400 x 300 it is shown in, not whole";

    // A PNG header claiming 30,000 x 30,000 pixels over little data.
    QImage small(8, 8, QImage::Format_Grayscale8);
    small.fill(0);
    QByteArray png = encoded(small, "png");
    // PNG stores numbers with the highest byte first, so the shift runs 24, 16, 8, 0. 30000 is
    // 0x7530 and is written as 00 00 75 30.
    const auto putBigEndian = [&png](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    // The signature takes 8 bytes, the first chunk's length 4 and its type 4, so the width starts
    // at byte 16 and the height at byte 20.
    putBigEndian(16, 30000);
    putBigEndian(20, 30000);
    GuidePicture huge(QString::fromLatin1(png.toBase64()));
    huge.resize(400, 300);
    huge.show();
    EXPECT_TRUE(huge.shown().isNull());
    GuidePicture garbage(QStringLiteral("bm90IGEgcGljdHVyZQ=="));
    garbage.resize(400, 300);
    garbage.show();
    EXPECT_FALSE(garbage.hasPicture());
}

// The photo page over blocks the test builds, against the devserver.
class OrderStepMediaPageTest : public OrderWizardTest {
protected:
    // Each step is awaited before the next. The test bodies write into the wizard's draft and hand
    // over photos at once, so the wizard and the media manager have to be ready before a test
    // starts.
    void SetUp() override
    {
        OrderWizardTest::SetUp();
        waitTask(orderWizard().initWizard());
        waitTask(orderStepMediaManager().init());
        photoFolder = waitTask(AppStoragePaths().photoDirectory());
    }
    // Both overlays are filled in, so an item has one to show whichever side the laterality picks.
    // The status is left at its default, and tests that look at it rely on the page to change it.
    static OrderWizardDataStepMedia item(qint64 lineMediaId, const QString &title)
    {
        OrderWizardDataStepMedia media;
        media.lineMediaId = lineMediaId;
        media.title = title;
        media.description = title + QStringLiteral(" description");
        media.overlayLeft = QStringLiteral("/app_assets/overlays/front_left.png");
        media.overlayRight = QStringLiteral("/app_assets/overlays/front_right.png");
        return media;
    }
    // A nullopt mode builds a block whose acquisition mode is not known, which makes the page look
    // for it in the stored draft instead of opening the camera.
    static OrderWizardDataStep block(qint64 id, std::optional<QString> mode, QList<OrderWizardDataStepMedia> medias)
    {
        OrderWizardDataStep step;
        step.id = id;
        step.title = QStringLiteral("Block %1").arg(id);
        step.adquisitionMode = std::move(mode);
        step.medias = std::move(medias);
        return step;
    }
    // Stores the blocks as the draft's steps and opens the page on `first`.
    OrderStepMediaPage *openPage(QList<OrderWizardDataStep> blocks, int first = 0)
    {
        // The blocks replace whatever steps an earlier round left in the draft, so a loop can open
        // one page after another.
        orderWizard().draft()->steps = blocks;
        // The save is awaited before the page exists, because the page's work ends in the stored
        // draft: photo statuses are written there and a missing mode is looked up there.
        waitTask(orderWizard().saveIsarOrder());
        // The page gets its own copies, so a later change to the draft's steps does not alter
        // them. An index outside the list gives a default-built step, since value() does not fail.
        auto *page = new OrderStepMediaPage(blocks.value(first), blocks);
        nav->push(page, QStringLiteral("order_step_media"));
        QCoreApplication::processEvents();
        return page;
    }
    // The media id is the whole file name, so a test can find a copy without asking the page. The
    // upload carries the same name.
    QString photoOf(qint64 id) const { return QDir(photoFolder).filePath(QStringLiteral("%1.jpg").arg(id)); }
    // A delivered photo of the camera component, with a colour of its own.
    QString delivered(const QString &name, QColor colour)
    {
        // Different colours give different file bytes, which is how a test can tell whether a
        // later photo replaced an earlier one. The file lies under the environment's root and is
        // the source the page copies from.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = env->root() + QLatin1Char('/') + name;
        image.save(path, "JPEG");
        return path;
    }
    // Reads the order back from the database, not from the draft in memory, so a check on it
    // proves that the change was saved.
    std::optional<OrderWizardData> stored()
    {
        return orderWizardDatas(*orderWizard().database()).get(orderWizard().draft()->localId);
    }
    // Counts the uploads the server logged for one media. The log's keys are ids as text, and an
    // id without an entry counts as 0, so a wait can poll this before the first upload arrives.
    int arrived(qint64 id)
    {
        const Json uploads = server().mediaUploads();
        const std::string key = std::to_string(id);
        return uploads.contains(key) ? uploads[key]["count"].get<int>() : 0;
    }
    QString photoFolder;
};

// Guide text puts the guide and then the video screen before the capture, even when the block has
// no video, as the second case shows. A video alone starts at the video screen, and a block with
// neither opens the camera at once.
TEST_F(OrderStepMediaPageTest, TheModeChoosesTheCameraModeAndGuidesComeFirst)
{
    const struct {
        const char *name;
        OrderWizardDataStep step;
        std::vector<Screen> screens; // in the order Next / Initiate lead through them
        qorb::camera::CameraMode mode;
    } cases[] = {
        {"camera_auto without guides", block(1, QStringLiteral("camera_auto"), {item(11, "A")}), {Screen::capture},
         qorb::camera::CameraMode::automatic},
        {"camera_manual with a guide text", [] {
             // A lambda called on the spot lets the table hold a block with one more field set
             // than block() fills in.
             auto b = block(2, QStringLiteral("camera_manual"), {item(12, "B")});
             b.guideInfoHtml = QStringLiteral("<p>Guide</p><ul><li>one</li></ul>");
             return b;
         }(), {Screen::guide, Screen::video, Screen::capture}, qorb::camera::CameraMode::manual},
        {"camera_both with a guide video only", [] {
             auto b = block(3, QStringLiteral("camera_both"), {item(13, "C")});
             b.guideVideo = QStringLiteral("/app_assets/video/photo_guide.webm");
             return b;
         }(), {Screen::video, Screen::capture}, qorb::camera::CameraMode::selectable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrderStepMediaPage *page = openPage({c.step});
        // The loop checks the screen first and then presses the button that leads on. The capture
        // screen ends each list and gets no press, so the loop leaves the page there for the
        // camera checks.
        for (std::size_t i = 0; i < c.screens.size(); ++i) {
            ASSERT_EQ(page->screen(), c.screens[i]) << i;
            const char *press = c.screens[i] == Screen::guide ? "order-step-media-guide-continue"
                                                              : "order-step-media-guide-initiate-capture";
            if (c.screens[i] != Screen::capture) {
                expectNamedOnceWithoutGlyphs(nav.get());
                auto *button = page->findChild<QPushButton *>(QString::fromLatin1(press));
                ASSERT_TRUE(button);
                button->setFocus();
                QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
                QTest::keyClick(button, Qt::Key_Return);
            }
        }
        EXPECT_EQ(page->cameraMode(), c.mode);
        ASSERT_TRUE(page->camera());
        EXPECT_EQ(page->photoSteps().first().id, c.step.medias.first().lineMediaId);
        nav->pop();
        // Gives the event loop time to take the popped page down before the next round replaces
        // the draft's steps.
        QTest::qWait(20);
    }
}

// The guide's Next brings Initiate up in its place: the second press of a double press,
// whichever way it comes, is not Initiate's; once the video screen has been seen Initiate
// takes a press.
TEST_F(OrderStepMediaPageTest, ADoublePressOnTheGuidesNextStopsAtTheVideoScreen)
{
    OrderWizardDataStep guided = block(2, QStringLiteral("camera_manual"), {item(12, "B")});
    guided.guideInfoHtml = QStringLiteral("<p>Guide</p>");
    guided.guideVideo = QStringLiteral("/app_assets/video/photo_guide.webm");
    for (const DoublePress way : allDoublePresses) {
        SCOPED_TRACE(describe(way));
        OrderStepMediaPage *page = openPage({guided});
        ASSERT_EQ(page->screen(), Screen::guide);
        auto *next = page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-continue"));
        ASSERT_TRUE(next);
        // The condition becomes true once the first press has taken effect, that is when the guide
        // has given way to the video screen. The second press of the pair must then have no effect
        // on what took the button's place.
        pressTwice(next, way, [&] { return page->screen() != Screen::guide; });
        QCoreApplication::processEvents();
        EXPECT_EQ(page->screen(), Screen::video);
        // A second sign beside the screen: the camera comes into being with the capture, so having
        // none proves that Initiate was not triggered.
        EXPECT_FALSE(page->camera()) << "the capture was not started";
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
        auto *initiate = page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-initiate-capture"));
        ASSERT_TRUE(initiate);
        initiate->click();
        EXPECT_EQ(page->screen(), Screen::capture);
        nav->pop();
        QTest::qWait(20);
    }
}

// The capture screen comes up where Initiate was, and the Initiate screen where the guide's
// Next without a video was: the second press of a double press, whichever way it comes, neither
// asks for a photo nor initiates there; once the screen has been seen, a press on it counts.
TEST_F(OrderStepMediaPageTest, ADoublePressThatBringsUpTheCaptureScreenAsksForNoPhoto)
{
    int asked = 0;
    // Stands in for the system's file dialog while `picker` lives. It counts the requests and
    // returns no files, so a request imports nothing and the capture screen stays as it was.
    qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &) {
        ++asked;
        return QStringList();
    });
    OrderWizardDataStep withVideo = block(2, QStringLiteral("camera_manual"), {item(12, "B")});
    withVideo.guideInfoHtml = QStringLiteral("<p>Guide</p>");
    // The copy has to be taken before guideVideo is set on the next line. After that the two
    // blocks differ in the video alone.
    OrderWizardDataStep withoutVideo = withVideo;
    withVideo.guideVideo = QStringLiteral("/app_assets/video/photo_guide.webm");
    const struct {
        const char *what;
        OrderWizardDataStep block;
        const char *button;
        Screen brought;
    } cases[] = {{"Initiate", withVideo, "order-step-media-guide-initiate-capture", Screen::capture},
                 {"the guide's Next without a video", withoutVideo, "order-step-media-guide-continue", Screen::video}};
    // The wait is asked from the gate itself and not from the desktop's double-click time, so the
    // test follows the gate if its duration changes.
    const int seen = StepPressGate::wait();
    for (const auto &c : cases) {
        for (const DoublePress way : allDoublePresses) {
            SCOPED_TRACE(std::string(c.what) + ": " + describe(way));
            OrderStepMediaPage *page = openPage({c.block});
            // Brings the page to the screen whose button is under test. The block with a video has
            // to pass the guide first, while the other starts on the guide, where its button
            // already is.
            if (c.block.guideVideo) {
                page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-continue"))->click();
                ASSERT_EQ(page->screen(), Screen::video);
            }
            QTest::qWait(seen); // the screen is seen
            auto *button = page->findChild<QPushButton *>(QString::fromLatin1(c.button));
            ASSERT_TRUE(button && button->isVisible());
            pressTwice(button, way, [&] { return page->screen() == c.brought; });
            QTest::qWait(100); // whatever the second press started
            EXPECT_EQ(page->screen(), c.brought);
            EXPECT_EQ(asked, 0) << "the second press chose a photo";
            QTest::qWait(seen);
            // When the pair of presses ended on the Initiate screen, one more press leads to the
            // capture screen, so both cases finish with the same check on the photo button.
            if (c.brought == Screen::video) {
                auto *initiate = page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-initiate-capture"));
                ASSERT_TRUE(initiate);
                initiate->setFocus(Qt::TabFocusReason);
                QTest::keyClick(initiate, Qt::Key_Return);
                ASSERT_TRUE(waitUntil([&] { return page->screen() == Screen::capture; }))
                    << "seen, the Initiate screen takes a press";
                QTest::qWait(seen);
            }
            auto *select = page->findChild<QPushButton *>(QStringLiteral("photo-import-select"));
            ASSERT_TRUE(select);
            select->setFocus(Qt::TabFocusReason);
            QTest::keyClick(select, Qt::Key_Return);
            EXPECT_TRUE(waitUntil([&] { return asked == 1; })) << "seen, the capture screen takes a press";
            // The counter is shared by the rounds. Without the reset the next round's check for 0
            // would count this round's wanted press.
            asked = 0;
            nav->pop();
            QTest::qWait(20);
        }
    }
}

// The desktop's double-click time, whatever the user set it to, neither lets the second
// press of a double click reach Initiate nor leaves Initiate deaf to a press made a second
// after the video screen came up.
TEST_F(OrderStepMediaPageTest, InitiateHearsAPressASecondAfterADoubleClickWhateverTheDesktopsDoubleClickTime)
{
    OrderWizardDataStep guided = block(2, QStringLiteral("camera_manual"), {item(12, "B")});
    guided.guideInfoHtml = QStringLiteral("<p>Guide</p>");
    guided.guideVideo = QStringLiteral("/app_assets/video/photo_guide.webm");
    QStyleHints *hints = QGuiApplication::styleHints();
    const int before = hints->mouseDoubleClickInterval();
    // The double-click time belongs to the whole application. The destructor puts it back even
    // when an ASSERT leaves the test early, so later tests are not run with a changed value.
    struct Restore {
        QStyleHints *hints;
        int interval;
        ~Restore() { hints->setMouseDoubleClickInterval(interval); }
    } restore{hints, before};
    // The values press on the gate from both sides. With 0 or 1 ms a gate that simply used the
    // desktop's time would let the second press through; with 2500 or 5000 ms it would still be
    // closed after the 1000 ms wait below.
    for (const int interval : {0, 1, 400, 2500, 5000}) {
        SCOPED_TRACE(interval);
        hints->setMouseDoubleClickInterval(interval);
        OrderStepMediaPage *page = openPage({guided});
        ASSERT_EQ(page->screen(), Screen::guide);
        auto *next = page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-continue"));
        ASSERT_TRUE(next);
        pressTwice(next, DoublePress::doubleClick, [&] { return page->screen() != Screen::guide; });
        QCoreApplication::processEvents();
        EXPECT_EQ(page->screen(), Screen::video) << "the double click stopped at the video screen";
        EXPECT_FALSE(page->camera());
        QTest::qWait(1000);
        auto *initiate = page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-initiate-capture"));
        ASSERT_TRUE(initiate);
        QTest::mouseClick(initiate, Qt::LeftButton);
        EXPECT_EQ(page->screen(), Screen::capture) << "a press a second later starts the capture";
        nav->pop();
        QTest::qWait(20);
    }
}

TEST_F(OrderStepMediaPageTest, TheModeIsReadAgainThriceThenTheErrorViewLeadsBack)
{
    // The page's copy has no mode; the stored draft has one: the re-read finds it.
    OrderWizardDataStep copy = block(4, std::nullopt, {item(14, "D")});
    OrderStepMediaPage *page = openPage({copy});
    // openPage has just stored the block without a mode, so the mode can be added only after it.
    // The list is copied, changed and assigned back as a whole, then saved for the page's next
    // read to find.
    auto storedStep = orderWizard().draft()->steps;
    storedStep[0].adquisitionMode = QStringLiteral("camera_manual");
    orderWizard().draft()->steps = storedStep;
    waitTask(orderWizard().saveIsarOrder());
    EXPECT_EQ(page->screen(), Screen::determiningMode);
    ASSERT_TRUE(waitUntil([&] { return page->screen() == Screen::capture; }, 3000));
    EXPECT_EQ(page->acquisitionMode(), QStringLiteral("camera_manual"));
    nav->pop();
    QTest::qWait(20);

    // Nowhere a mode: the error view about 900 ms after the start.
    QElapsedTimer clock;
    // Started before the page is opened, because the attempts begin with the page and the measured
    // time has to include them from the start.
    clock.start();
    page = openPage({block(5, std::nullopt, {item(15, "E")})});
    ASSERT_TRUE(waitUntil([&] { return page->screen() == Screen::modeUnavailable; }, 3000));
    // The lower bound catches a page that gives up after one or two attempts. It lies 50 ms under
    // the expected 900 ms to leave room for imprecise timers.
    EXPECT_GE(clock.elapsed(), 850);
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_step_acquisition_mode_unavailable"))),
              R"({"acquisition_mode":"null","step_id":5,"block_index":0,"attempts":3,"order_id":-1})");
    expectNamedOnceWithoutGlyphs(nav.get());
    auto *back = page->findChild<QPushButton *>(QStringLiteral("order-step-media-modeMessageBack"));
    ASSERT_TRUE(back && back->isVisible());
    back->click();
    QTest::qWait(20);
    EXPECT_EQ(nav->depth(), 1);
}

// Photos are copied once under their (64-bit) media id, marked, stored and uploaded; the
// blocks follow each other and the page closes after the last.
TEST_F(OrderStepMediaPageTest, EachPhotoIsKeptOnceQueuedAndTheBlocksFollowEachOther)
{
    // Larger than 32 bits can hold: cut to 32 bits, 5,000,000,001 would become 705,032,705, and
    // the file name, the stored item and the upload would no longer agree.
    constexpr qint64 wide = 5'000'000'001;
    OrderStepMediaPage *page = openPage({block(21, QStringLiteral("camera_manual"), {item(wide, "Wide"), item(702, "Two")}),
                                         block(22, QStringLiteral("camera_auto"), {item(703, "Three")})});
    ASSERT_EQ(page->screen(), Screen::capture);
    ASSERT_EQ(page->photoSteps().first().id, wide);
    const QString red = delivered(QStringLiteral("red.jpg"), Qt::red);
    waitTask(page->handleStepDone(red, 0, wide, false));
    EXPECT_TRUE(QFileInfo::exists(photoOf(wide)));
    EXPECT_TRUE(QFileInfo::exists(red)) << "the delivered file stays";
    EXPECT_EQ(QFile::permissions(photoOf(wide)) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // The bytes are read before the second photo is delivered, to have something to compare with.
    // The lambda closes the file again on its return.
    const QByteArray first = [&] { QFile f(photoOf(wide)); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // A second photo for the same media is not copied.
    waitTask(page->handleStepDone(delivered(QStringLiteral("blue.jpg"), Qt::blue), 0, wide, false));
    QFile again(photoOf(wide));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), first);
    // A photo for a media outside the block is ignored.
    waitTask(page->handleStepDone(red, 1, 999, false));
    EXPECT_FALSE(QFileInfo::exists(photoOf(999)));

    // The item is already marked in the database when handleStepDone has ended, without waiting
    // for the block to be completed, so the stored draft shows which photos still have to be sent.
    EXPECT_EQ(stored()->steps[0].medias[0].status, MediaStatus::upload_pending);
    waitTask(page->handleStepDone(delivered(QStringLiteral("green.jpg"), Qt::green), 1, 702, false));
    // Both media of the first block now have a photo, so completing it moves the same page on to
    // the second block. The page is not closed and opened again.
    waitTask(page->handleComplete());
    ASSERT_TRUE(waitUntil([&] { return page->activeStepIndex() == 1; }, 3000));
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_block_completed"))),
              R"({"block_index":0,"total_blocks":2,"order_id":-1})");
    EXPECT_TRUE(page->failedMediaIds().isEmpty());

    // Completing the last block destroys the page. The QPointer turns null then, which gives the
    // wait below something to watch without touching a dead object.
    QPointer<OrderStepMediaPage> alive(page);
    waitTask(page->handleStepDone(delivered(QStringLiteral("grey.jpg"), Qt::gray), 0, 703, true));
    waitTask(page->handleComplete());
    ASSERT_TRUE(waitUntil([&] { return !alive; }, 3000));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("media_block_completed"))),
              R"({"block_index":1,"total_blocks":2,"order_id":-1,"all_blocks_done":1})");
    // One upload per photo; the items and steps become done in the stored draft.
    ASSERT_TRUE(waitUntil([&] { return arrived(wide) == 1 && arrived(702) == 1 && arrived(703) == 1; }, 15000));
    // A separate wait, because the server logs a photo before the client has stored the outcome.
    // The steps turn done some time after the uploads have arrived.
    ASSERT_TRUE(waitUntil([&] {
        const auto s = stored();
        return s && s->steps[0].status == StepStatus::done && s->steps[1].status == StepStatus::done;
    }, 15000));
    EXPECT_EQ(server().mediaUploads()[std::to_string(wide)]["uploads"][0]["filename"], std::to_string(wide) + ".jpg");
}

TEST_F(OrderStepMediaPageTest, AnUnwritablePhotoFolderKeepsThePhotoAndOffersRetry)
{
    OrderStepMediaPage *page = openPage({block(31, QStringLiteral("camera_manual"), {item(801, "One"), item(802, "Two")})});
    // The photo folder's name is taken by a file: nothing can be written there.
    QDir(photoFolder).removeRecursively();
    {
        // A file under the folder's name makes the copy fail for any user. Removing write
        // permission would not stop a process that runs as root.
        QFile blocker(photoFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString one = delivered(QStringLiteral("one.jpg"), Qt::red);
    waitTask(page->handleStepDone(one, 0, 801, false));
    // The folder comes back before the second photo.
    QFile::remove(photoFolder);
    // Removing the blocker leaves no folder behind, so saving this photo has to create it again.
    // That the failed set below holds 801 and not 802 shows that it did.
    waitTask(page->handleStepDone(delivered(QStringLiteral("two.jpg"), Qt::blue), 1, 802, false));
    waitTask(page->handleComplete());
    // One unsaved photo holds the whole block back: the index stays at 0 and the item stays
    // pending. The delivered file must survive too, because it is what Retry copies from.
    EXPECT_EQ(page->failedMediaIds(), QSet<qint64>{801});
    EXPECT_EQ(stored()->steps[0].medias[0].status, MediaStatus::pending);
    EXPECT_EQ(page->activeStepIndex(), 0);
    EXPECT_TRUE(QFileInfo::exists(one));
    auto *retry = page->findChild<QPushButton *>(QStringLiteral("order-step-media-retry-failed-captures"));
    ASSERT_TRUE(retry && retry->isVisibleTo(nav.get()));
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
    expectNamedOnceWithoutGlyphs(nav.get());
    QTest::qWait(1300); // the title's entrance
    shot(QStringLiteral("photo_page_retry"));

    // The block is the only one, so a successful retry completes it and closes the page. After
    // that neither `page` nor `retry` may be used.
    QPointer<OrderStepMediaPage> alive(page);
    retry->click();
    EXPECT_FALSE(retry->isEnabled()) << "one retry at a time";
    ASSERT_TRUE(waitUntil([&] { return !alive; }, 3000));
    EXPECT_TRUE(QFileInfo::exists(photoOf(801)));
    // The upload runs on its own, so the status may already have moved past upload_pending. The
    // check therefore asks only that it has left pending.
    EXPECT_EQ(stored()->steps[0].medias[0].status == MediaStatus::pending, false);
}

// A photo whose copy into the photo folder fails (the disk is full; its file is cut short
// while it is read) is not counted delivered: the page says that it was not saved and why and
// offers Retry, which saves it once the cause is gone and sends it once, whole.
TEST_F(OrderStepMediaPageTest, APhotoWhoseCopyFailsIsNotCountedDeliveredAndThePageSaysWhy)
{
    using qorb::camera::PhotoImportNormalizer;
    PhotoImportNormalizer::setWorkerPath(QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
    // A scope guard: a shared_ptr calls its deleter even for a null pointer, which a unique_ptr
    // would not. The worker path is thus reset however the test ends, including a skip or a failed
    // ASSERT.
    const std::shared_ptr<void> defaultWorker(nullptr, [](void *) { PhotoImportNormalizer::setWorkerPath({}); });
    const QString plain = delivered(QStringLiteral("plain.jpg"), Qt::darkGreen);
    // Each fault gets two ids of its own, 811 and 812, then 813 and 814. The upload counts are
    // kept by id, so reused ids would mix the rounds.
    qint64 id = 810;
    for (const auto &c : photoCopyFaults) {
        SCOPED_TRACE(c.name);
        const qint64 one = ++id;
        const qint64 two = ++id;
        PhotoCopyFault fault(c.kind, photoFolder, env->root());
        // The skip returns from the whole test, so the faults that follow in the list are not run
        // either.
        if (!fault.ready())
            GTEST_SKIP() << "no mount namespace for a small disk here";
        QPointer<OrderStepMediaPage> page = openPage(
            {block(31, QStringLiteral("camera_manual"), {item(one, QStringLiteral("One")), item(two, QStringLiteral("Two"))})});
        ASSERT_TRUE(page->camera());
        // The photos go in through the camera's import screen and not by a direct call to
        // handleStepDone, so the delivered count shown there is put to the test as well.
        ASSERT_TRUE(PhotoImportHand(page->camera()).confirmSecondFaulty(plain, fault, two));
        ASSERT_TRUE(QFileInfo::exists(photoOf(one)));
        auto *retry = page->findChild<QPushButton *>(QStringLiteral("order-step-media-retry-failed-captures"));
        ASSERT_TRUE(waitUntil([&] { return retry->isVisibleTo(nav.get()); }, 10000));

        const QString said = QStringLiteral("The photo \"Two\" was not saved") + QString::fromLatin1(c.why);
        auto *text = page->findChild<QLabel *>(QStringLiteral("order-step-media-camera-not-saved"));
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->isVisibleTo(nav.get()));
        EXPECT_EQ(text->text(), said);
        EXPECT_EQ(text->accessibleName(), said);
        // The second photo was confirmed in the import screen, yet the count stays at 1 of 2: a
        // photo counts once it is saved, not once it is chosen.
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("photo-import-step"))->accessibleName(),
                  QStringLiteral("1 of 2 photos delivered"));
        EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
        EXPECT_EQ(stored()->steps[0].medias[1].status, MediaStatus::pending);
        // Nothing may lie under the final name. A media that already has its photo is not copied
        // again, so a cut-off file there would pass for the saved photo.
        EXPECT_FALSE(QFileInfo::exists(photoOf(two)));
        EXPECT_FALSE(QFileInfo::exists(partialPhotoCopyPath(photoFolder, two))) << "the unfinished copy stays";
        if (c.kind == PhotoCopyFault::Kind::diskFull) {
            QTest::qWait(1300); // the title's entrance
            shot(QStringLiteral("photo_page_not_saved"));
        }
        // The saved photo is sent although its block is still open. The failure of one photo does
        // not hold up the other.
        ASSERT_TRUE(waitUntil([&] { return arrived(one) == 1; }, 15000));
        EXPECT_EQ(arrived(two), 0);

        ASSERT_TRUE(fault.clear());
        retry->click();
        ASSERT_TRUE(waitUntil([&] { return !page; }, 5000)) << "the saved photo completes the block";
        ASSERT_TRUE(waitUntil([&] { return arrived(two) == 1; }, 15000));
        // The wait before this ends as soon as the count reaches 1. The pause gives a second
        // upload of the same photo time to show up before the count is checked again.
        QTest::qWait(300);
        EXPECT_EQ(arrived(two), 1);
        // The size on the server and the bytes on disk are both compared with the full photo, so a
        // copy that was cut short cannot pass as saved.
        EXPECT_EQ(server().mediaUploads()[std::to_string(two)]["uploads"][0]["size"], fault.photo().size());
        EXPECT_EQ(fileBytes(photoOf(two)), fault.photo());
    }
}

TEST_F(OrderStepMediaPageTest, TheGuideScreenAndThePhotoPageWithItsOverlay)
{
    auto guided = block(41, QStringLiteral("camera_manual"), {item(901, "Front photo")});
    guided.title = QStringLiteral("Prosthesis from the front");
    guided.guideInfoHtml = QStringLiteral("<h3>Before you start</h3><p>Stand the prosthesis against a plain wall.</p>"
                                          "<ul><li>The whole prosthesis inside the outline</li><li>No flash</li></ul>");
    QImage picture(480, 320, QImage::Format_RGB32);
    picture.fill(QColor(0xF5, 0xE6, 0xCC));
    // The picture travels inside the block as base64 text, the same form GuidePicture takes, so no
    // request is needed to show it.
    guided.guideInfoImage = QString::fromLatin1(encoded(picture, "png").toBase64());
    guided.guideInfoUrlManual = QStringLiteral("/app_assets/guides/photo_guide.pdf");
    guided.guideInfoUrlVideo = QStringLiteral("/app_assets/video/photo_guide.webm");
    OrderStepMediaPage *page = openPage({guided});
    ASSERT_EQ(page->screen(), Screen::guide);
    expectNamedOnceWithoutGlyphs(nav.get());
    EXPECT_TRUE(duplicateOrMissingNames(nav.get()).isEmpty()) << duplicateOrMissingNames(nav.get()).join(',').toStdString();
    QTest::qWait(1300); // the title's entrance
    shot(QStringLiteral("photo_page_guide"));

    // "View guide" opens "{title} Instructions" as a dismissible dialog.
    page->findChild<QPushButton *>(QStringLiteral("order-step-media-view-guide"))->click();
    QTest::qWait(20);
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("order-step-media-guide-document"));
    EXPECT_EQ(dialogs.back().title, QStringLiteral("Prosthesis from the front Instructions"));
    EXPECT_TRUE(dialogs.back().dismissible);
    page->findChild<QPushButton *>(QStringLiteral("order-step-media-view-video"))->click();
    QTest::qWait(20);
    // The video is opened with the guide dialog still recorded, so the last entry is the one to
    // look at.
    EXPECT_EQ(dialogs.back().title, QStringLiteral("Prosthesis from the front Video"));

    page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-continue"))->click();
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
    page->findChild<QPushButton *>(QStringLiteral("order-step-media-guide-initiate-capture"))->click();
    ASSERT_EQ(page->screen(), Screen::capture);
    auto *overlay = page->findChild<QWidget *>(QStringLiteral("photo-import-overlay"));
    ASSERT_TRUE(overlay);
    // The overlay widget exists before its picture, which is still being fetched from the server.
    // The screenshot further down needs the picture, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] {
        auto *fitted = qobject_cast<qorb::camera::FittedImage *>(overlay);
        return fitted && !fitted->image().isNull();
    }, 5000));
    // The test sets no laterality, and the right overlay is expected, the same default as in the
    // table for mediaOverlayAddress.
    EXPECT_EQ(page->photoSteps().first().overlay, server().baseUrl() + QStringLiteral("/app_assets/overlays/front_right.png"));
    expectNamedOnceWithoutGlyphs(nav.get());
    shot(QStringLiteral("photo_page_overlay"));
}

TEST_F(OrderStepMediaPageTest, TheGuideDocumentIsFetchedCappedAndCheckedBeforeItShows)
{
    FakeHttpServer other;
    // A second server plays the foreign host. Its 33 MiB answer, 34,603,008 bytes, has to be over
    // the cap for the last case to fail as expected.
    other.on("GET", "/big.pdf", FakeHttpServer::sized(33 * 1024 * 1024));
    const struct {
        const char *name;
        QString address;
        GuideDocumentView::State state;
        const char *failure;
        // True also means that the backend receives exactly one request for the address; false
        // means that it receives none.
        bool cookie;
    } cases[] = {
        {"our guide", QStringLiteral("/app_assets/guides/photo_guide.pdf"), GuideDocumentView::State::ready, "", true},
        {"missing", QStringLiteral("/app_assets/guides/missing.pdf"), GuideDocumentView::State::failed, "HTTP 404", true},
        {"not a PDF", QStringLiteral("/app_assets/overlays/front_left.png"), GuideDocumentView::State::failed,
         "not a PDF", true},
        {"another scheme", QStringLiteral("ftp://127.0.0.1/g.pdf"), GuideDocumentView::State::failed,
         "address refused", false},
        {"too large, another host", QStringLiteral("http://127.0.0.1:%1/big.pdf").arg(other.port()),
         GuideDocumentView::State::failed, "over the size cap", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, so the count of requests below belongs to this view
        // alone.
        server().clearLog();
        GuideDocumentView view(QStringLiteral("T Instructions"), c.address);
        view.resize(1240, 680);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.state() != GuideDocumentView::State::loading; }, 15000));
        EXPECT_EQ(view.state(), c.state);
        EXPECT_EQ(view.failure(), QString::fromLatin1(c.failure));
        if (c.state == GuideDocumentView::State::ready) {
            EXPECT_EQ(view.document()->pageCount(), 2);
            // Draws the first page and counts its dark pixels. An empty white page would give 0 of
            // the 127,200 pixels, so more than 100 shows that content was rendered and not just
            // that the file opened.
            const QImage first = view.document()->renderPage(0, QSize(300, 424));
            int dark = 0;
            for (int y = 0; y < first.height(); ++y)
                for (int x = 0; x < first.width(); ++x)
                    dark += qGray(first.pixel(x, y)) < 128;
            EXPECT_GT(dark, 100) << "the guide's text is drawn";
            QTest::qWait(1000);
            const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
            view.grab().save(folder + QStringLiteral("/order_wizard_photo_page_guide_document.png"));
        }
        const auto sent = server().requestsTo(c.address);
        if (c.cookie) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(sent[0]["headers"].value("Cookie", std::string()).find("session_id=") != std::string::npos);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
    // Cookies are not kept apart by port, so a shared cookie store would not by itself hold the
    // session back from another server on the same host. The check looks at what the foreign
    // server really received.
    for (const auto &request : other.requests())
        EXPECT_FALSE(request.hasHeader("Cookie")) << "the session stays with the backend";
}

// The demo guide zooms from the pages fitted to the view up to three times that: "Zoom in" is
// greyed at the cap and "Zoom out" at the fit, each usable again once the zoom leaves its end.
TEST_F(OrderStepMediaPageTest, TheGuideZoomButtonsGreyAtTheirEnds)
{
    GuideDocumentView view(QStringLiteral("T Instructions"), QStringLiteral("/app_assets/guides/photo_guide.pdf"));
    view.resize(1240, 680);
    view.show();
    auto *zoomIn = view.findChild<QPushButton *>(QStringLiteral("guide-zoom-in"));
    auto *zoomOut = view.findChild<QPushButton *>(QStringLiteral("guide-zoom-out"));
    ASSERT_TRUE(zoomIn && zoomOut);
    ASSERT_TRUE(waitUntil([&] { return view.state() != GuideDocumentView::State::loading; }, 15000));
    ASSERT_EQ(view.state(), GuideDocumentView::State::ready) << view.failure().toStdString();
    const auto zoom = [&] { return view.document()->zoom(); };
    EXPECT_EQ(zoom(), 1.0);
    EXPECT_TRUE(zoomIn->isEnabled());
    EXPECT_FALSE(zoomOut->isEnabled()) << "at the fit";
    // Each press as the user gives it; a greyed button takes none.
    const auto pressUntilGreyed = [](QPushButton *button) {
        // The limit of 20 ends the loop if a button never greys. The expected count of 5 therefore
        // also proves that the loop stopped because the button was disabled.
        int presses = 0;
        for (; button->isEnabled() && presses < 20; ++presses)
            QTest::mouseClick(button, Qt::LeftButton);
        return presses;
    };
    EXPECT_EQ(pressUntilGreyed(zoomIn), 5);
    EXPECT_DOUBLE_EQ(zoom(), 3.0);
    EXPECT_TRUE(zoomOut->isEnabled());
    QTest::qWait(300);
    view.grab().save(QStringLiteral(QORB_BINARY_DIR "/screenshots/order_wizard_guide_zoom_cap.png"));
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(zoom(), 3.0) << "a greyed Zoom in does nothing";
    // The way back takes as many presses as the way up and must land on 1.0 again, so the steps
    // leave no remainder at either end.
    EXPECT_EQ(pressUntilGreyed(zoomOut), 5);
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    EXPECT_TRUE(zoomIn->isEnabled());
}

} // namespace

namespace {

// Covers two ways a completion can go wrong: blocks whose data does not allow it, and a page that
// is gone before it finishes. In both, handleComplete ends normally and the failure is found as an
// event.
TEST_F(OrderStepMediaPageTest, FailedBlockTransitionsAreReportedAndLeaveThePageUsable)
{
    // Two items share a media id: the completion fails and says why.
    OrderStepMediaPage *page = openPage({block(51, QStringLiteral("camera_manual"), {item(61, "A"), item(61, "B")})});
    waitTask(page->handleStepDone(delivered(QStringLiteral("a.jpg"), Qt::red), 0, 61, false));
    waitTask(page->handleComplete());
    EXPECT_EQ(dumped(lastEvent(QStringLiteral("unhandled_error"))),
              R"({"error_type":"MediaBlockTransitionError","error_message":"Media block does not have distinct media IDs","error_context":"order_step_media_page._handleComplete","source":"media_block_transition"})");
    EXPECT_EQ(page->activeStepIndex(), 0);
    // A loading overlay left standing would cover the page after the failure, so the failing path
    // has to take it down too.
    EXPECT_FALSE(LoadingOverlay::isShown());
    nav->pop();
    QTest::qWait(20);

    // The page is left during the completion's pause: no navigation, the event instead.
    page = openPage({block(52, QStringLiteral("camera_manual"), {item(62, "C")}),
                     block(53, QStringLiteral("camera_manual"), {item(63, "D")})});
    waitTask(page->handleStepDone(delivered(QStringLiteral("c.jpg"), Qt::red), 0, 62, false));
    // The first half of the test left an unhandled_error behind. Without clearing, the checks
    // below could read events that do not belong to this page.
    env->events.clear();
    // The timer has to be set before the wait, because the pop must happen while handleComplete is
    // running. The task outlives the page it was called on and has to notice that after its pause.
    QTimer::singleShot(100, nav.get(), [this] { nav->pop(); });
    waitTask(page->handleComplete());
    EXPECT_EQ(eventCount(QStringLiteral("media_block_completed")), 0);
    EXPECT_EQ(lastEvent(QStringLiteral("unhandled_error"))["error_type"], "NavigationAborted");
    // The page was popped once, by the timer. A completion that navigated all the same would have
    // changed the stack a second time.
    EXPECT_EQ(nav->depth(), 1);
}

} // namespace
