/*
 * Drives UploadProgressView with hand-made transfer updates and reads back what it lists, counts
 * and offers as buttons. Most updates go straight to apply(), which takes effect at once; one part
 * sends them through the broadcast stream and has to wait for them. The helpers build tasks and
 * updates from a number and find child widgets by object name, so those names are part of what the
 * tests rely on. The last test swaps the process-wide translation table and measures the collapsed
 * line in five languages at two widths.
 */
#include "ui/widgets/upload_progress_view.h"

#include "platform/json.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using qorb::TransferStatus;

namespace {

// The number gives both the id and the file name, so task(7) is "7.jpg". A retake differs only by
// carrying a form field, which is what notRetake looks for.
qorb::TransferTask task(int id, bool retake = false)
{
    qorb::TransferTask t;
    t.taskId = QString::number(id);
    t.filename = QStringLiteral("%1.jpg").arg(id);
    t.fileField = QStringLiteral("ufile");
    if (retake)
        t.fields = {{QStringLiteral("retake_mode"), QStringLiteral("1")}};
    return t;
}

qorb::TransferUpdate status(int id, TransferStatus s, bool retake = false)
{
    return qorb::TransferStatusUpdate{task(id, retake), s, std::nullopt};
}

qorb::TransferUpdate progress(int id, double fraction)
{
    return qorb::TransferProgressUpdate{task(id), fraction};
}

// The scope filter handed to the view: it accepts tasks without form fields, so an update built
// with retake set falls outside it.
bool notRetake(const qorb::TransferTask &t)
{
    return t.fields.isEmpty();
}

QString summary(UploadProgressView &view)
{
    return view.findChild<QLabel *>(QStringLiteral("upload-progress-summary"))->text();
}

// Accessible names of the buttons that would show if the view did, leaving out the toggle, which
// is there in each form. isVisibleTo makes the answer independent of the window itself being on
// screen.
QStringList buttons(UploadProgressView &view)
{
    QStringList out;
    for (auto *b : view.findChildren<QPushButton *>())
        if (b->isVisibleTo(&view) && b->objectName() != QLatin1String("upload-progress-toggle"))
            out << b->accessibleName();
    return out;
}

} // namespace

TEST(UploadProgressView, FollowsRunningFilesAndCountsFinishedOnes)
{
    // Declared before the view, so it is destroyed after it.
    qorb::BroadcastStream<qorb::TransferUpdate> updates;
    UploadProgressView view(updates, notRetake);
    view.resize(700, 400);
    view.show();
    // One view runs through all steps, so each expectation builds on the ones before and the order
    // matters. The summary is finished/total: after file 1 completes beside a running file 2 it
    // reads 1/2, and when file 2 fails it leaves the total as well, giving 1/1.
    const struct {
        const char *name;
        qorb::TransferUpdate update;
        QStringList listed;
        const char *summary;
    } steps[] = {
        {"a queued file is listed", status(1, TransferStatus::enqueued), {"1.jpg"}, "0/1"},
        {"progress of an unseen file lists it", progress(2, 0.5), {"1.jpg", "2.jpg"}, "0/2"},
        {"another scope is ignored", status(3, TransferStatus::running, true), {"1.jpg", "2.jpg"}, "0/2"},
        {"a completed file leaves and counts", status(1, TransferStatus::complete), {"2.jpg"}, "1/2"},
        {"a failed file leaves without counting", status(2, TransferStatus::failed), {}, "1/1"},
        {"an end of an unknown file changes nothing", status(9, TransferStatus::complete), {}, "1/1"},
        {"a finished file sent again is no longer finished", status(1, TransferStatus::enqueued), {"1.jpg"}, "0/1"},
        {"and counts once when it completes again", status(1, TransferStatus::complete), {}, "1/1"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        view.apply(s.update);
        EXPECT_EQ(view.listedFiles(), s.listed);
        EXPECT_EQ(summary(view), QStringLiteral("Uploads finished: ") + QString::fromLatin1(s.summary));
    }

    // Through the stream, at most 20 files are listed.
    for (int id = 100; id < 125; ++id)
        updates.add(status(id, TransferStatus::running));
    // 26 is the one file finished in the steps above plus the 25 sent here. The wait runs the
    // event loop until the stream has delivered them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.totalCount() == 26; }, 2000));
    EXPECT_EQ(view.listedFiles().size(), UploadProgressView::kMaxFiles);
    // The files that came first keep their places; the later ones count in the total without being
    // listed.
    EXPECT_EQ(view.listedFiles().first(), QStringLiteral("100.jpg"));
    view.setExpanded(true);
    EXPECT_EQ(view.findChildren<QWidget *>(QStringLiteral("upload-progress-file")).size(), UploadProgressView::kMaxFiles);
}

TEST(UploadProgressView, PauseAndCancelOnlyInTheFullFormWithActions)
{
    qorb::BroadcastStream<qorb::TransferUpdate> updates;
    // Shared by all the cases, so the checks after the loop see calls from any of them.
    std::vector<QString> paused, cancelled;
    UploadProgressView::Actions actions{[&](const qorb::TransferTask &t) { paused.push_back(t.taskId); },
                                        [&](const qorb::TransferTask &t) { cancelled.push_back(t.taskId); }};
    const struct {
        const char *name;
        UploadProgressView::Form form;
        bool withActions;
        QStringList buttons;
    } cases[] = {
        {"full with actions", UploadProgressView::Form::full, true, {"Pause 7.jpg", "Cancel 7.jpg"}},
        {"full without actions", UploadProgressView::Form::full, false, {}},
        {"plain", UploadProgressView::Form::plain, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UploadProgressView view(updates, {}, c.form, c.withActions ? actions : UploadProgressView::Actions{});
        view.show();
        view.apply(status(7, TransferStatus::running));
        view.setExpanded(true);
        EXPECT_EQ(buttons(view), c.buttons);
        EXPECT_EQ(view.findChild<QPushButton *>(QStringLiteral("upload-progress-toggle"))->accessibleName(),
                  QStringLiteral("Hide uploads"));
        // findChildren also returns hidden buttons, and click() works on those too. A button
        // merely hidden in the other two cases, yet still wired, would add a second "7" below.
        for (auto *b : view.findChildren<QPushButton *>())
            if (b->accessibleName().endsWith(QLatin1String("7.jpg")))
                b->click();
    }
    EXPECT_EQ(paused, std::vector<QString>{QStringLiteral("7")});
    EXPECT_EQ(cancelled, std::vector<QString>{QStringLiteral("7")});
}

// The collapsed line reads whole in every language the program ships, with the demo
// translation maps, in the overview's column and in a narrower strip.
TEST(UploadProgressView, TheCountAndItsCaptionShowWholeInEveryLanguage)
{
    AppTheme::install(*qApp);
    QFile demo(QStringLiteral(QORB_DEVSERVER_DATA));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const Json maps = Json::parse(demo.readAll().toStdString())["translations"];
    // The translation table belongs to the whole process. The destructor empties it however the
    // test is left, so later tests do not run in the last language.
    struct Restore {
        ~Restore() { qorb::Translations::instance().setTableForTesting(Json::object()); }
    } restore;
    const QString folder = QStringLiteral(QORB_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const char *language : {"en_US", "es_ES", "de_DE", "fr_FR", "it_IT"}) {
        const Json &map = maps[language];
        // Set before the view is built, so its texts are made with this language's table.
        qorb::Translations::instance().setTableForTesting(map);
        const QString caption = QString::fromStdString(map["Uploads finished"].get<std::string>());
        for (const int width : {760, 420}) {
            SCOPED_TRACE(std::string(language) + " at " + std::to_string(width));
            qorb::BroadcastStream<qorb::TransferUpdate> updates;
            QWidget host;
            host.resize(width, 120);
            auto *view = new UploadProgressView(updates, {}, UploadProgressView::Form::plain, {}, &host);
            view->setGeometry(0, 0, width, 120);
            host.show();
            // Each file runs and then completes, so both count as finished and the line ends in
            // 2/2.
            for (int id : {1, 2}) {
                view->apply(status(id, TransferStatus::running));
                view->apply(status(id, TransferStatus::complete));
            }
            // Lets pending layout events run, as the widths measured below depend on them.
            QCoreApplication::processEvents();
            auto *label = view->findChild<QLabel *>(QStringLiteral("upload-progress-summary"));
            auto *toggle = view->findChild<QPushButton *>(QStringLiteral("upload-progress-toggle"));
            const QString whole = caption + QStringLiteral(": 2/2");
            EXPECT_EQ(label->text(), whole);
            EXPECT_EQ(label->accessibleName(), whole);
            // The label's text alone could be right while its end is clipped, so the room inside
            // the label is compared with the drawn width of the whole line.
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(whole));
            EXPECT_GE(toggle->width(), toggle->sizeHint().width()) << "the toggle is not squeezed";
            EXPECT_LE(toggle->geometry().right(), view->width()) << "nor pushed out";
            EXPECT_FALSE(label->geometry().intersects(toggle->geometry()));
            // One picture per language, at the narrower width, where the line has the least room.
            if (width == 420)
                host.grab().save(folder + QStringLiteral("/upload_progress_") + QString::fromLatin1(language)
                                 + QStringLiteral(".png"));
        }
    }
}
