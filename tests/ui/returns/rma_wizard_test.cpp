/*
 * Takes the return wizard through its pages against the development server, from the welcome page
 * to the photos, the final question and the done page, by calls, by mouse and by keyboard. The
 * fixture signs in, replaces the file picker and puts a wizard for one order on a navigator, then
 * empties the request log so that tests count only their own calls. The fill helpers advance page
 * by page and check refusals on the way, so each must start where the one before it ends. Dialogs
 * are either answered by a hook or opened for real, and a test must clear the hook before it
 * expects a real one. The other tests cover double presses, failed loads, accessible names, the
 * camera and the file dialog.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "log_capture.h"
#include "wait_until.h"
#include "ui/accessible_nodes.h"
#include "ui/double_press.h"
#include "ui/exit_question.h"
#include "ui/file_dialog_keys.h"
#include "ui/modals/qt_file_picker.h"
#include "ui/focus_drawing.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/qorb_camera.h"
#include "ui/forms/form_fields.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/returns/wizard/rma_photo_field.h"
#include "ui/pages/returns/wizard/rma_wizard.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/entrance_animation.h"
#include "ui/widgets/lottie_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QComboBox>
#include <QCalendarWidget>
#include <QToolButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>
#include <QVariantAnimation>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using qorb::camera::PhotoImportNormalizer;
using qorb::camera::QorbCamera;

TEST(RmaQuantity, ValidatorAndStepper)
{
    // All rows use a maximum of 2.0. Both ends of the range are valid, so "0" and "2" pass while
    // "-1" and "3" name the limit they break. Empty text counts as no number and not as zero.
    const struct {
        QVariant text;
        std::optional<QString> error;
    } checks[] = {{"abc", "Enter a valid number"}, {"", "Enter a valid number"}, {"-1", "Min 0"},
                  {"3", "Max 2.0"},                {"2", std::nullopt},           {"0", std::nullopt}};
    for (const auto &c : checks) {
        SCOPED_TRACE(c.text.toString().toStdString());
        EXPECT_EQ(RmaSelectableProductsWidget::checkQuantity(c.text, 2.0), c.error);
    }
    EXPECT_EQ(RmaSelectableProductsWidget::decimalText(2.5), "2.5");
    // step() gives the next text, or nothing when the move would leave the range of 0 to 2: "2" up
    // and "0" down both yield nullopt. Text that is no number counts as 0, so "x" up gives "1",
    // and a missing value cannot go down.
    const struct {
        QVariant current;
        int direction;
        std::optional<QString> next;
    } steps[] = {{"0", 1, "1"}, {"1", 1, "2"}, {"2", 1, std::nullopt}, {"0", -1, std::nullopt},
                 {"2", -1, "1"}, {"x", 1, "1"}, {QVariant(), -1, std::nullopt}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.current.toString().toStdString() + " " + std::to_string(s.direction));
        EXPECT_EQ(RmaSelectableProductsWidget::step(s.current, s.direction, 2.0), s.next);
    }
}

// Whether the label's text is drawn in the theme's error colour.
bool drawsInErrorColour(QWidget *label)
{
    const QImage image = label->grab().toImage();
    const QColor error = AppTheme::tokens().error;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed glyph edges blend with the background, so a pixel counts as a match when
            // each channel lies within 30 of the error colour. One such pixel is enough.
            if (qAbs(c.red() - error.red()) < 30 && qAbs(c.green() - error.green()) < 30 && qAbs(c.blue() - error.blue()) < 30)
                return true;
        }
    return false;
}

// The wizard for order 1 on a navigator, signed in against the devserver.
class RmaWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server is shared between tests, so faults, data and log entries left by an earlier
        // test have to go before the sign-in.
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
        settings().userType().set(QStringLiteral("b2b"));
        // The wizard is created later in this method and loads its lists from the server, so the
        // session has to exist first.
        ASSERT_TRUE(waitTask(odoo().login(nullptr, "demo", "demo@qorb.example")));
        PhotoImportNormalizer::setWorkerPath(QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        photo = dir.filePath("photo.png");
        image.save(photo);
        // The lambda reads `photo` at each pick and not once here, so a test can assign another
        // path later and the next pick returns that file.
        picker = std::make_unique<qorb::FilePickerOverride>([this](const qorb::FilePickRequest &) {
            return QStringList{photo};
        });
        AppTheme::install(*qApp);
        // The table knows only the home route. The wizard is pushed as a ready widget under its
        // own route name, so it needs no entry here.
        navigator = std::make_unique<Navigator>(RouteTable{{"/", [](const RouteSettings &) { return new QWidget; }}});
        navigator->resize(1280, 720);
        navigator->setHome(new QWidget);
        wizard = new RmaWizard(1, QStringLiteral("S00001"));
        navigator->push(wizard, QStringLiteral("rma_wizard"));
        navigator->show();
        // Drops the sign-in and the wizard's first requests from the log, so the counts in the
        // tests begin at zero.
        server().clearLog();
    }
    void TearDown() override
    {
        // The order matters: the hook goes first so that nothing answers dialogs during the
        // teardown, then the pages go with the navigator, and the environment they use goes last.
        // The pause between the two lets the event loop finish work the pages left queued.
        DialogTestHook::clear();
        LoadingOverlay::hide();
        PhotoImportNormalizer::setWorkerPath({});
        picker.reset();
        navigator.reset();
        QTest::qWait(100);
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    // Gives the params of each logged app_create_rma call, in the order of arrival. Refused calls
    // are included, because the log holds requests and not successes.
    std::vector<Json> createCalls()
    {
        std::vector<Json> out;
        for (const Json &r : server().requestsTo(QStringLiteral("/web/dataset/call_kw")))
            if (r["json"]["params"]["method"] == "app_create_rma")
                out.push_back(r["json"]["params"]);
        return out;
    }
    // Waits until the whole step has run. On the last page that includes the final question, so a
    // hook must be set to answer it or this would wait on an open dialog; confirmByKeyboard starts
    // the step without waiting for that reason.
    void next() { waitTask(wizard->nextStepClick()); }
    void previous() { waitTask(wizard->previousStepClick()); }
    template<typename T>
    T *find(const QString &name) { return wizard->findChild<T *>(name); }
    void shot(const char *file)
    {
        // After a short settling time, each entrance animation is put at its end so that the
        // picture shows no half-faded widgets. This changes the page as well: code after a shot
        // finds the fades finished.
        QTest::qWait(50);
        for (auto *animation : wizard->findChildren<QVariantAnimation *>(EntranceAnimation::kObjectName))
            animation->setCurrentTime(animation->duration());
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        navigator->grab().save(folder + "/rma_wizard_" + file + ".png");
    }

    // Fills every page up to the photos page with valid values.
    void fillToPhotos(bool shots = false)
    {
        // The details page loads its problem list after it appears, so the drop-down is awaited
        // before the page is filled. An ASSERT in a helper like this one ends only the helper, not
        // the test that called it.
        fillToDetails(shots);
        auto *details = wizard->step(4);
        ASSERT_TRUE(waitUntil([&] { return details->findChild<FormDropdown *>("rma_problem_id") != nullptr; }));
        // A step with the required fields empty must be refused. It also puts up the errors that
        // the loop further down expects to see cleared by valid values.
        next();
        EXPECT_EQ(wizard->currentStep(), 4);
        EXPECT_EQ(find<FormField>("issue_detection_date")->errorText(), "This field cannot be empty.");
        wizard->form()->setValue("issue_detection_date", QDate(2024, 3, 3));
        wizard->form()->setValue("client_delivery_date", QDate(2024, 2, 1));
        // Taking the first entry through the combo box tests the path from the control to the
        // form, while the dates are set on the form directly.
        find<FormDropdown>("rma_problem_id")->comboBox()->setCurrentIndex(0);
        for (const char *name : {"issue_detection_date", "rma_problem_id"})
            EXPECT_EQ(find<FormField>(name)->errorText(), "") << name;
        if (shots) shot("details");
        next();
        ASSERT_EQ(wizard->currentStep(), 5);
    }
    // Fills the pages before the details page and moves to it.
    void fillToDetails(bool shots = false)
    {
        if (shots) shot("welcome");
        next();
        ASSERT_EQ(wizard->currentStep(), 1);
        previous(); // the description is empty: stays
        EXPECT_EQ(wizard->currentStep(), 1);
        EXPECT_EQ(find<FormField>("description")->errorText(), "Please select a problem");
        wizard->form()->setValue("description", "The seam is torn");
        if (shots) shot("description");
        next();
        ASSERT_EQ(wizard->currentStep(), 2);
        auto *addresses = wizard->step(2);
        // The list arrives from the server; row 0 can be selected only once it is there.
        ASSERT_TRUE(waitUntil([&] { return addresses->findChild<QListWidget *>()->count() > 0; }));
        // No address is selected yet, so the page must hold.
        next();
        EXPECT_EQ(wizard->currentStep(), 2);
        static_cast<RmaDeliveryAddressSelectionWidget *>(addresses)->select(0);
        if (shots) shot("address");
        next();
        ASSERT_EQ(wizard->currentStep(), 3);
        auto *products = wizard->step(3);
        ASSERT_TRUE(waitUntil([&] { return products->findChildren<FormDropdown *>().size() > 0; }));
        next(); // no quantity yet
        EXPECT_EQ(wizard->currentStep(), 3);
        EXPECT_FALSE(static_cast<RmaSelectableProductsWidget *>(products)->hasQuantity());
        // The button is taken by its position, and the name check after it stops the helper if the
        // layout changes and another button comes second.
        auto *plus = products->findChildren<QPushButton *>().at(1);
        ASSERT_TRUE(plus->accessibleName().startsWith("Increase"));
        QTest::mouseClick(plus, Qt::LeftButton);
        // With one piece chosen, the operation becomes the missing value. Its error must already
        // be there without a further press of Next, and must go as soon as an entry is picked.
        for (FormDropdown *d : products->findChildren<FormDropdown *>()) {
            EXPECT_EQ(d->errorText(), "Please select an operation");
            d->comboBox()->setCurrentIndex(0);
            EXPECT_EQ(d->errorText(), "") << "a valid choice clears the error";
        }
        if (shots) shot("products");
        next();
        ASSERT_EQ(wizard->currentStep(), 4);
    }
    // Each tile picks the same file from the replaced picker and is awaited in turn, since the
    // normaliser works on the file before the tile gets its value. The values are checked in a
    // second loop, with the tile's own message shown if one stayed empty.
    void fillPhotos()
    {
        const auto tiles = wizard->step(5)->findChildren<FormBuilderRmaPhoto *>();
        ASSERT_EQ(tiles.size(), 8);
        for (FormBuilderRmaPhoto *tile : tiles)
            waitTask(tile->pickFileAndProcess());
        for (FormBuilderRmaPhoto *tile : tiles)
            ASSERT_FALSE(tile->value().toString().isEmpty()) << tile->name().toStdString() << tile->message().toStdString();
    }
    // Finds a dialog by its object name among the top-level windows, because it is no child of the
    // wizard. Gives nullptr when none is visible, which is also how tests check that a dialog has
    // closed.
    static QDialog *shownDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "modalDialog" && w->isVisible())
                return static_cast<QDialog *>(w);
        return nullptr;
    }
    // Matches either the accessible name or the visible text and gives the first hit, or nullptr,
    // which the caller has to check.
    static QPushButton *buttonNamed(QWidget *root, const QString &name)
    {
        for (QPushButton *b : root->findChildren<QPushButton *>())
            if (b->accessibleName() == name || b->text() == name)
                return b;
        return nullptr;
    }
    // Opens the final dialog for real and presses "Confirm request" with Space; checks
    // that while the request runs the dialog keeps its buttons disabled and cannot be left.
    void confirmByKeyboard(int *doneShown, bool withShot = false)
    {
        // A hook left by an earlier step would answer the question before any dialog appeared.
        DialogTestHook::clear();
        // The task is kept and not awaited: it ends only after the dialog is answered, which the
        // code below does while the step is still running.
        QCoro::Task<void> finishing = wizard->nextStepClick();
        ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
        QDialog *dialog = shownDialog();
        if (withShot) {
            // The window with the dialog over its centre.
            QTest::qWait(50);
            // The dialog is a window of its own and is missing from a grab of the navigator, so
            // the picture is put together by hand: the page, a dark veil over it, and the dialog
            // in the centre.
            QImage window = navigator->grab().toImage();
            QPainter painter(&window);
            painter.fillRect(window.rect(), QColor(0, 0, 0, 90));
            const QPixmap box = dialog->grab();
            painter.drawPixmap((window.width() - box.width()) / 2, (window.height() - box.height()) / 2, box);
            painter.end();
            window.save(QStringLiteral(QORB_BINARY_DIR) + "/screenshots/rma_wizard_final_dialog.png");
        }
        EXPECT_EQ(dialog->findChild<RmaConfirmView *>()->accessibleName(), "RMA Wizard finalized");
        QPushButton *confirm = buttonNamed(dialog, "Confirm request");
        QPushButton *no = buttonNamed(dialog, "No");
        ASSERT_TRUE(confirm && no);
        // Set only now that the question is already open, so it cannot replace this dialog. The
        // done page that follows a successful request would otherwise open for real and block the
        // awaited step.
        answerFinal(DialogAnswer::dismiss(), doneShown); // from here on only the done page asks
        // Counted relative to the calls made so far, because a test may confirm a second time
        // after a refusal.
        const std::size_t before = createCalls().size();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the question is seen
        confirm->setFocus();
        QTest::keyClick(confirm, Qt::Key_Space);
        // Checked straight after the key press, with no wait between them: the buttons must be off
        // before the request has been answered, so that a second press cannot send a second one.
        EXPECT_FALSE(confirm->isEnabled());
        EXPECT_FALSE(no->isEnabled());
        // Both ways of leaving, Esc and closing the window, must be ignored while the request
        // runs, or its result would have no dialog to return to.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        EXPECT_TRUE(dialog->isVisible());
        waitTask(std::move(finishing));
        EXPECT_EQ(createCalls().size(), before + 1);
        EXPECT_EQ(shownDialog(), nullptr);
    }
    // Answers the final dialog, then the done page.
    void answerFinal(DialogAnswer final, int *doneShown = nullptr)
    {
        // One hook serves two dialogs and tells them apart by the view's type. `doneShown` is kept
        // as a pointer, so the counter must outlive the last dialog the hook answers.
        DialogTestHook::set([final, doneShown](QWidget *view, const DialogOptions &options) {
            if (qobject_cast<RmaDonePage *>(view)) {
                // The done page may not be dismissed, since leaving it is what ends the wizard.
                EXPECT_FALSE(options.isDismissible);
                if (doneShown) ++*doneShown;
                return DialogAnswer::with(true);
            }
            EXPECT_EQ(view->accessibleName(), "RMA Wizard finalized");
            return final;
        });
    }

    std::unique_ptr<AppTestEnv> env;
    // Holds the files the picker hands out and deletes them when the fixture goes.
    QTemporaryDir dir;
    // Path given by the replaced picker; a test may point it at another file at any time.
    QString photo;
    std::unique_ptr<qorb::FilePickerOverride> picker;
    std::unique_ptr<Navigator> navigator;
    // Not deleted by the fixture, and not to be used once its route has left the navigator.
    RmaWizard *wizard = nullptr;
};

TEST_F(RmaWizardTest, FullRunPostsOneCreateCallWithTheLines)
{
    // Starts before the first step, so the log check at the end covers the values typed on every
    // page.
    LogCapture log;
    fillToPhotos(true);
    next(); // photos missing: stays, no dialog
    EXPECT_EQ(wizard->currentStep(), 5);
    shot("photos_missing");
    {
        auto *scroll = find<QScrollArea>("rmaWizardPage5");
        auto *toolbarTitle = find<QWidget>("rmaWizardToolbarTitle");
        // The refused step has brought the first missing photo into view, which lies at the top,
        // so the header is at its full size here.
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        EXPECT_FALSE(wizard->isCollapsed());
        EXPECT_EQ(EntranceAnimation::opacityOf(toolbarTitle), 0.0);
        // A scroll of 40 pixels is enough to collapse the header; going back to 0 must open it
        // again.
        scroll->verticalScrollBar()->setValue(40);
        EXPECT_TRUE(wizard->isCollapsed());
        // Besides saving the picture, this ends the title's fade, which is why the opacity can be
        // compared with exactly 1.0 on the next line.
        shot("photos_collapsed");
        EXPECT_EQ(EntranceAnimation::opacityOf(toolbarTitle), 1.0);
        scroll->verticalScrollBar()->setValue(0);
        EXPECT_FALSE(wizard->isCollapsed());
    }
    fillPhotos();
    shot("photos");
    // Going back and forward must not lose the photos or ask for them again.
    previous();
    EXPECT_EQ(wizard->currentStep(), 4);
    next();

    // Neither answer given by the hook sends anything, not even `true`: the request belongs to the
    // press of the button inside the real dialog.
    for (DialogAnswer cancel : {DialogAnswer::with(true), DialogAnswer::dismiss()}) {
        answerFinal(cancel);
        next();
        EXPECT_TRUE(createCalls().empty());
        EXPECT_EQ(wizard->currentStep(), 5);
    }
    int done = 0;
    confirmByKeyboard(&done, true);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(LoadingOverlay::isShown());
    const auto calls = createCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The call takes two arguments, the order's id and a list of lines. One product with a
    // quantity gives one line.
    const Json &args = calls[0]["args"];
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], 1);
    ASSERT_EQ(args[1].size(), 1u);
    const Json &line = args[1][0];
    // The origin is the order name handed to the wizard's constructor with " (APP)" added.
    EXPECT_EQ(line["origin"], "S00001 (APP)");
    EXPECT_EQ(line["product_uom"], 1);
    // A single press on the plus button took the quantity from nothing to 1.
    EXPECT_EQ(line["product_uom_qty"], 1);
    EXPECT_EQ(line["issue_detection_date"], "2024-03-03");
    EXPECT_EQ(line["client_delivery_date"], "2024-02-01");
    // The second problem list was left without a choice, and the line then carries 0 and not an
    // absent key.
    EXPECT_EQ(line["rma_problem_others_id"], 0);
    EXPECT_TRUE(line["operation_id"].is_number_integer());
    EXPECT_EQ(line["description"], "The seam is torn");
    // The source file is a PNG, so the two JPEG start bytes prove that each photo went through the
    // normaliser before it was encoded as base64.
    for (const auto &p : RmaPhotosWidget::photos) {
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(line[p.name].get<std::string>()));
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8")) << p.name; // normalised to JPEG
    }
    // The form's values reach the log only as ids and lengths.
    EXPECT_FALSE(log.lineWith("validateStep() form values").isEmpty());
    EXPECT_FALSE(log.lineWith("Creating RMA").isEmpty());
    // Twenty-four base64 characters stand for 18 bytes of the picture, enough to recognise photo
    // data in a log line without searching for the whole text.
    const QString photoStart = QString::fromStdString(line["img_cover_full_front"].get<std::string>()).left(24);
    for (const QString &text : log.lines()) {
        EXPECT_FALSE(text.contains(photoStart)) << text.toStdString();
        EXPECT_FALSE(text.contains("The seam is torn")) << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromUtf8("Clínica"))) << text.toStdString();
    }
}

// Walks Tab from the close button round to it again on the page on screen; every control
// that takes Tab is reached, and each has a non-empty name of its own.
std::set<QWidget *> walkByTab(RmaWizard *wizard)
{
    std::set<QWidget *> seen;
    // The first entry of focusOrder is where the round starts and where it has to end.
    QWidget *start = wizard->focusOrder().first();
    start->setFocus(Qt::TabFocusReason);
    // The limit of 300 presses ends the walk if focus is caught in a loop that never returns to
    // the start; the check after the loop then reports it.
    for (int i = 0; i < 300; ++i) {
        QWidget *at = QApplication::focusWidget();
        if (!at)
            break;
        seen.insert(at);
        QTest::keyClick(at, Qt::Key_Tab);
        if (QApplication::focusWidget() == start)
            break;
        if (QWidget *reached = QApplication::focusWidget()) {
            EXPECT_TRUE(whollyInView(reached)) << stopName(reached).toStdString() << " lies partly outside the page's view";
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), start) << "Tab comes back round";
    std::map<QString, int> names;
    for (QWidget *w : wizard->findChildren<QWidget *>()) {
        // Leaves out widgets that Tab would not stop at: hidden or disabled ones, those without
        // the Tab policy, and those that pass focus on to a proxy. Scroll areas are left out too,
        // so they are not demanded as stops.
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()
            || qobject_cast<QScrollArea *>(w))
            continue;
        EXPECT_TRUE(seen.count(w)) << "not reached by Tab: " << w->metaObject()->className() << " "
                                   << w->objectName().toStdString() << " " << w->accessibleName().toStdString();
        const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
        // A button labelled with words (not an icon glyph) is named by them.
        auto *button = qobject_cast<QPushButton *>(w);
        // Icon glyphs sit in the private use area that starts at U+E000, and signs such as "+" are
        // at most two characters long. What remains are buttons with words, whose accessible name
        // must equal those words.
        if (button && button->text().size() > 2 && button->text().at(0).unicode() < 0xE000) {
            EXPECT_EQ(name, button->text());
        }
        // Names are counted over the whole page, since two controls with one name cannot be told
        // apart by ear.
        ++names[name];
    }
    for (const auto &[name, count] : names)
        EXPECT_EQ(count, 1) << "shared name: " << name.toStdString();
    return seen;
}

// The products page counts in the line's unit; on the details page the required date says so,
// and a date typed into it counts like one picked in the calendar.
TEST_F(RmaWizardTest, DeliveredInUnitsTypedDateCountsAndTheRequiredDateIsMarked)
{
    // Walks the pages without the fill helpers, because only the route to the details page matters
    // here and not the refusals.
    next();
    wizard->form()->setValue("description", "Seam torn");
    next();
    auto *addresses = static_cast<RmaDeliveryAddressSelectionWidget *>(wizard->step(2));
    ASSERT_TRUE(waitUntil([&] { return addresses->findChild<QListWidget *>()->count() > 0; }));
    addresses->select(0);
    next();
    ASSERT_EQ(wizard->currentStep(), 3);
    auto *products = wizard->step(3);
    ASSERT_TRUE(waitUntil([&] { return !products->findChildren<FormDropdown *>().isEmpty(); }));
    QStringList texts;
    for (auto *label : products->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Delivered: 1.0 Units")) << texts.join(u'|').toStdString();
    // Only the first product gets a quantity; the break keeps any other product out of the return.
    for (QPushButton *b : products->findChildren<QPushButton *>())
        if (b->accessibleName().startsWith("Increase")) {
            QTest::mouseClick(b, Qt::LeftButton);
            break;
        }
    for (FormDropdown *d : products->findChildren<FormDropdown *>())
        d->comboBox()->setCurrentIndex(0);
    next();
    ASSERT_EQ(wizard->currentStep(), 4);

    struct Case {
        const char *field;
        const char *label;
    };
    // The required date carries " (*)" in its label and the optional one does not, and the
    // accessible name must follow the label in both cases.
    for (const Case &c : {Case{"issue_detection_date", "Issue Detection Date (*)"},
             Case{"client_delivery_date", "Client Delivery Date"}}) {
        SCOPED_TRACE(c.field);
        auto *field = find<FormDate>(c.field);
        ASSERT_NE(field, nullptr);
        QLineEdit *edit = field->lineEdit();
        EXPECT_EQ(edit->accessibleName(), QString::fromLatin1(c.label));
        edit->setFocus(Qt::TabFocusReason);
        // A day of 14 cannot be read as a month, so 3/14/2024 has one meaning. The form must hold
        // the date straight after the last key, with no Enter and no change of focus.
        QTest::keyClicks(edit, "3/14/2024");
        EXPECT_EQ(wizard->form()->value(c.field).toDate(), QDate(2024, 3, 14)) << edit->text().toStdString();
    }
}

TEST_F(RmaWizardTest, EveryPageWorksByKeyboardOnly)
{
    // Qt reports a focus widget only for an active window, so each focus check below depends on
    // this.
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    auto *nextButton = find<QPushButton>("rmaWizardNext");
    auto key = [](QWidget *w, Qt::Key k) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, k);
    };
    // Next by Enter or Space: the new page shows its first control focused, wearing the ring,
    // once the page has its controls.
    auto nextBy = [&](Qt::Key pressed, int to) {
        SCOPED_TRACE(std::string(pressed == Qt::Key_Space ? "Space" : "Enter") + " to page " + std::to_string(to));
        // A page is seen before its Next is pressed: a press right after the last one belongs to it.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        key(nextButton, pressed);
        ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == to; }));
        // focusOrder is short while a page is still loading its content; more than three entries
        // means that the page's own controls have joined it.
        ASSERT_TRUE(waitUntil([&] { return wizard->focusOrder().size() > 3; }));
        // Entry 0 is the start of the Tab round, so entry 1 is the first control of the page.
        QWidget *first = wizard->focusOrder()[1];
        // Focus alone is not enough: the focus ring has to be drawn on all four sides, with the
        // weakest side at 0.9 or more.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == first && ringSides(first).least() >= 0.9; }))
            << "focus on " << (QApplication::focusWidget() ? stopName(QApplication::focusWidget()).toStdString() : "nothing")
            << ", not on the first control " << stopName(first).toStdString();
        QTest::qWait(StepPressGate::wait()); // and the new page is seen before it takes a press
    };
    auto nextByEnter = [&](int to) { nextBy(Qt::Key_Return, to); };

    walkByTab(wizard);
    nextByEnter(1);

    walkByTab(wizard);
    auto *text = find<FormTextInput>("description")->textEdit();
    text->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(text, "Seam torn");
    // A multi-line editor would normally insert a tab character here, which would trap keyboard
    // users in the text.
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QPushButton>("rmaWizardPrevious")) << "Tab leaves the text";
    EXPECT_EQ(wizard->form()->value("description").toString(), "Seam torn");
    nextBy(Qt::Key_Space, 2);

    auto *addresses = wizard->step(2)->findChild<QListWidget *>();
    ASSERT_TRUE(waitUntil([&] { return addresses->count() > 0; }));
    walkByTab(wizard);
    // Space selects the row that is current, the first one, and Down then moves the selection
    // itself to row 1 and not just a cursor.
    key(addresses, Qt::Key_Space);
    EXPECT_EQ(static_cast<RmaDeliveryAddressSelectionWidget *>(wizard->step(2))->selectedIndex(), 0);
    QTest::keyClick(addresses, Qt::Key_Down);
    EXPECT_EQ(static_cast<RmaDeliveryAddressSelectionWidget *>(wizard->step(2))->selectedIndex(), 1);
    nextByEnter(3);

    auto *products = wizard->step(3);
    ASSERT_TRUE(waitUntil([&] { return !products->findChildren<FormDropdown *>().isEmpty(); }));
    walkByTab(wizard);
    QPushButton *plus = nullptr;
    for (QPushButton *b : products->findChildren<QPushButton *>())
        if (b->accessibleName().startsWith("Increase"))
            plus = b;
    ASSERT_NE(plus, nullptr);
    key(plus, Qt::Key_Space);
    // Down on a drop-down with nothing chosen takes its first entry without opening the list.
    for (FormDropdown *d : products->findChildren<FormDropdown *>())
        key(d->comboBox(), Qt::Key_Down);
    nextBy(Qt::Key_Space, 4);

    ASSERT_TRUE(waitUntil([&] { return find<FormDropdown>("rma_problem_id") != nullptr; }));
    walkByTab(wizard);
    // In an empty date field the first Up fills in today, as the check two lines on expects.
    key(find<FormDate>("issue_detection_date")->lineEdit(), Qt::Key_Up);
    key(find<FormDropdown>("rma_problem_id")->comboBox(), Qt::Key_Down);
    EXPECT_EQ(wizard->form()->value("issue_detection_date").toDate(), QDate::currentDate());
    nextByEnter(5);

    walkByTab(wizard);
    // The replaced picker answers at once, but the tile's value comes only after the normaliser
    // has run, so each tile is awaited before the next is pressed.
    for (FormBuilderRmaPhoto *tile : wizard->step(5)->findChildren<FormBuilderRmaPhoto *>()) {
        key(tile->fileButton(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !tile->value().toString().isEmpty(); })) << tile->name().toStdString();
    }
    // No hook is set in this test, so the question opens as a real dialog. The task stays open
    // until the done page has been left as well.
    QCoro::Task<void> finishing = wizard->nextStepClick();
    ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
    QDialog *dialog = shownDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::qWait(StepPressGate::wait()); // the question is read before it is answered
    QPushButton *no = buttonNamed(dialog, "No");
    no->setFocus(Qt::TabFocusReason);
    QTest::keyClick(no, Qt::Key_Tab);
    QPushButton *confirm = buttonNamed(dialog, "Confirm request");
    ASSERT_EQ(dialog->focusWidget(), confirm) << "Tab goes from No to Confirm request";
    QTest::keyClick(confirm, Qt::Key_Return);
    // The done page, a dialog of its own that Esc does not close; Enter on "Go to Home" goes home.
    ASSERT_TRUE(waitUntil([] { return shownDialog() && shownDialog()->findChild<RmaDonePage *>(); }));
    QDialog *donePage = shownDialog();
    // Unlike the final question before its request, this page offers no way out by Esc: the same
    // dialog must still be there afterwards.
    QTest::keyClick(donePage, Qt::Key_Escape);
    ASSERT_EQ(shownDialog(), donePage);
    QPushButton *home = buttonNamed(donePage, "Go to Home");
    ASSERT_NE(home, nullptr);
    QTest::qWait(StepPressGate::wait()); // the page is read before it is left
    QTest::keyClick(home, Qt::Key_Return);
    waitTask(std::move(finishing));
    // The whole run by keyboard, with its pauses between presses, must send one request and no
    // more.
    ASSERT_EQ(createCalls().size(), 1u);
    EXPECT_EQ(createCalls()[0]["args"][1][0]["description"], "Seam torn");
    EXPECT_EQ(navigator->currentRouteName(), "/");
    EXPECT_EQ(navigator->routeNames(), QStringList({"/", "/"})) << "a new home above the old one, the wizard gone";
}

// Space twice on the welcome page's Next, the second once the description shows: it was
// meant for Next, not typed into the description the new page focused (a blank passes for one).
TEST_F(RmaWizardTest, ADoubleSpaceOnNextTypesNothingIntoTheNewPage)
{
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    auto *next = find<QPushButton>("rmaWizardNext");
    // Lets the time pass in which the page would take a press as belonging to an earlier one, so
    // the first Space counts.
    QTest::qWait(StepPressGate::wait());
    // The second Space is sent only when the step has become 1, which is when the description
    // already has the focus and could take the character.
    pressTwice(next, DoublePress::secondSpaceOnceChanged, [&] { return wizard->currentStep() == 1; });
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 1; }));
    QTest::qWait(50);
    // Both the editor and the form are checked, since a blank could reach one without the other.
    EXPECT_EQ(find<FormTextInput>("description")->textEdit()->toPlainText(), QString());
    EXPECT_EQ(wizard->form()->value("description").toString(), QString());
}

// A hurried double press on a page's Next moves one page: the second press belongs to the page
// the user saw, not to the next page's Next (with every page filled, it would move on again or
// open the final question).
TEST_F(RmaWizardTest, ADoublePressOnNextMovesOnePage)
{
    fillToPhotos();
    fillPhotos();
    // Going back is held up by an invalid page as well, so this loop ends only because every page
    // was filled first.
    while (wizard->currentStep() > 0)
        previous(); // every page valid, back at the welcome
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    std::vector<QString> dialogs;
    // If a second press got as far as a dialog, the hook records its name and dismisses it, so the
    // test can report it and carry on.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        dialogs.push_back(view->accessibleName());
        return DialogAnswer::dismiss();
    });
    auto *nextButton = find<QPushButton>("rmaWizardNext");
    for (int page = 0; page < 5; ++page) {
        for (const DoublePress way : allDoublePresses) {
            SCOPED_TRACE("page " + std::to_string(page) + ": " + describe(way));
            // The first way on a page finds the wizard already there and waits. Later ways find it
            // one page further, where the last press left it, and step back. So page 0 goes 0 to
            // 1, back to 0, and so on, and the last way leaves it on page 1 for the next round.
            if (wizard->currentStep() == page + 1)
                previous(); // back without a press
            else
                QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the page is seen
            ASSERT_EQ(wizard->currentStep(), page);
            pressTwice(nextButton, way, [&] { return wizard->currentStep() != page; });
            ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() != page; }));
            QTest::qWait(50); // whatever a second press started
            EXPECT_EQ(wizard->currentStep(), page + 1);
            // The streamed text is evaluated only when the check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(dialogs.empty()) << dialogs.front().toStdString();
            dialogs.clear();
        }
    }
}

// The final question comes up where the last page's Next was: the second Enter of a double
// Enter is no answer to it, and nothing is sent.
TEST_F(RmaWizardTest, ADoubleEnterOnTheLastNextLeavesTheFinalQuestionOpen)
{
    fillToPhotos();
    fillPhotos();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    // The question must open as a real window here, because the subject is how it takes a key
    // press meant for the page beneath.
    DialogTestHook::clear();
    expectQuestionOutlivesADoubleEnter(find<QPushButton>("rmaWizardNext"), [&](QDialog *dialog) {
        EXPECT_EQ(dialog->findChild<RmaConfirmView *>()->accessibleName(), "RMA Wizard finalized");
        EXPECT_TRUE(createCalls().empty());
    });
    // With the question unanswered, the wizard has to remain on the photos page.
    EXPECT_EQ(wizard->currentStep(), 5);
}

TEST_F(RmaWizardTest, RefusedCreateShowsTheErrorAndKeepsTheValues)
{
    fillToPhotos();
    fillPhotos();
    // Set after the pages are filled and limited to the create method, so the loads before it are
    // untouched.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"method", "app_create_rma"}, {"kind", "rpc_error"}});
    int done = 0;
    confirmByKeyboard(&done);
    // The done page must not appear after a refusal, and the loading overlay must not stay behind
    // to cover the error.
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(LoadingOverlay::isShown());
    EXPECT_TRUE(wizard->errorText().startsWith("Error creating RMA: ")) << wizard->errorText().toStdString();
    // The text could be right and still look like a normal line, so the drawn pixels are searched
    // for the error colour.
    EXPECT_TRUE(drawsInErrorColour(find<QLabel>("rmaWizardError")));
    EXPECT_EQ(wizard->currentStep(), 5);
    EXPECT_EQ(wizard->form()->value("description").toString(), "The seam is torn");
    shot("error");
    // A second try goes through and the error goes.
    confirmByKeyboard(&done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(wizard->errorText(), "");
    // The log counts both attempts: the refused one and the one that went through.
    EXPECT_EQ(createCalls().size(), 2u);
}

// No return can be made without the main problem list: an empty or failed answer says so and
// offers to load it again, and the step is not left meanwhile.
TEST_F(RmaWizardTest, AnEmptyOrFailedProblemListSaysSoAndLoadsAgain)
{
    // Two different failures must look the same to the user: a valid answer with no entries, and
    // an error from the server.
    const struct {
        const char *name;
        Json fault;
    } cases[] = {
        {"empty list", Json{{"kind", "reply"}, {"status", 200}, {"body", R"({"jsonrpc":"2.0","id":null,"result":[]})"}}},
        {"failed call", Json{{"kind", "rpc_error"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json fault = c.fault;
        fault["path"] = "/web/dataset/call_kw";
        fault["model"] = "rma.problem";
        fault["method"] = "search_read";
        // The fault has to be in place before the widget exists, because the widget asks for its
        // lists by itself.
        server().fault(fault);
        Form form;
        RmaDetailsWidget details(&form);
        // With the date filled in, only the missing problem can make validateStep() fail further
        // down.
        form.setValue("issue_detection_date", QDate(2024, 3, 3));
        details.resize(800, 900);
        details.show();
        QPushButton *retry = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (retry = details.findChild<QPushButton *>("problemsRetry")) != nullptr; }));
        EXPECT_EQ(retry->accessibleName(), retry->text());
        // An empty drop-down beside the retry button would offer a choice that does not exist.
        EXPECT_TRUE(details.findChild<FormDropdown *>("rma_problem_id") == nullptr);
        // A widget added to a shown layout shows on the next turn of the event loop.
        const bool said = waitUntil([&] {
            for (QLabel *label : details.findChildren<QLabel *>()) {
                if (label->isVisible() && label->text() == "The list of problems could not be loaded.")
                    return true;
            }
            return false;
        });
        EXPECT_TRUE(said);
        EXPECT_FALSE(details.validateStep()) << "no line can be built without a problem";

        // The fault no longer applies to the second request, so the list arrives, the drop-down
        // replaces the message and the step can be completed.
        retry->click();
        ASSERT_TRUE(waitUntil([&] { return details.findChild<FormDropdown *>("rma_problem_id") != nullptr; }));
        details.findChild<FormDropdown *>("rma_problem_id")->comboBox()->setCurrentIndex(0);
        EXPECT_TRUE(details.validateStep());
    }
}

// A field reached by Tab while the problem lists still load lies whole in the page's view,
// above the bar of Previous and Next, and stays so once the lists arrive above it.
TEST_F(RmaWizardTest, AFieldReachedByTabStaysInViewWhenTheListsAboveItArrive)
{
    // Both lists are held back by 1.5 seconds, which leaves time to reach the field by Tab while
    // the space above it is still empty.
    for (const char *model : {"rma.problem", "rma.problem.others"})
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", model}, {"method", "search_read"},
                            {"kind", "delay"}, {"delay_ms", 1500}});
    fillToDetails();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    QWidget *description = find<FormTextInput>("rma_problem_id_other")->textEdit();
    // Guards the test itself: if the lists were already there, nothing could push the field down
    // and the check would prove nothing.
    ASSERT_FALSE(find<FormDropdown>("rma_problem_id")) << "the lists load";
    wizard->focusOrder().first()->setFocus(Qt::TabFocusReason);
    // At most 20 presses, so a field that cannot be reached fails the next check instead of
    // looping for ever.
    for (int i = 0; i < 20 && QApplication::focusWidget() != description; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), description);
    EXPECT_TRUE(whollyInView(description)) << "as Tab reached it";
    ASSERT_TRUE(waitUntil([&] { return find<FormDropdown>("rma_problem_id") && find<FormDropdown>("rma_problem_others_id"); }));
    // The drop-downs exist before the layout has moved the field and the page has scrolled after
    // it, so the position is read a little later.
    QTest::qWait(100);
    EXPECT_EQ(QApplication::focusWidget(), description);
    EXPECT_TRUE(whollyInView(description)) << "once the lists arrived";
    shot("details_tabbed");
}

// Once a page scrolls, its title is drawn once, in the toolbar: the header's large title
// gives way, and comes back at the top of the page.
TEST_F(RmaWizardTest, AScrolledPageDrawsItsTitleOnce)
{
    fillToDetails();
    ASSERT_TRUE(waitUntil([&] { return find<FormDropdown>("rma_problem_id") && find<FormDropdown>("rma_problem_others_id"); }));
    QScrollBar *bar = find<QScrollArea>("rmaWizardPage4")->verticalScrollBar();
    // Without a scroll range the two cases below would be the same and the test would pass for
    // nothing.
    ASSERT_GT(bar->maximum(), 0) << "the details page scrolls in the 1280x720 window";
    auto *title = find<QLabel>("rmaWizardTitle");
    auto *toolbarTitle = find<QWidget>("rmaWizardToolbarTitle");
    ASSERT_TRUE(title && toolbarTitle);
    EXPECT_EQ(title->text(), "RMA Details");
    // Whether the window shows white text (the titles on the dark header) where the widget is.
    const auto drawn = [&](QWidget *widget) {
        // The picture is cut from the whole window and not grabbed from the widget, so a title
        // that is faded out or covered counts as not drawn.
        const QImage image = navigator->grab().toImage().copy(QRect(widget->mapTo(navigator.get(), QPoint()), widget->size()));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // White text on the dark header has all three channels above 200.
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    return true;
            }
        return false;
    };
    // The order counts: first down to the end, then back to the top, so the second case proves
    // that the large title returns.
    const struct {
        const char *shotName;
        bool scrolled;
    } cases[] = {{"details_scrolled", true}, {"details_top", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shotName);
        bar->setValue(c.scrolled ? bar->maximum() : 0);
        QTest::qWait(300); // the titles' fades
        shot(c.shotName);
        EXPECT_EQ(drawn(toolbarTitle), c.scrolled);
        EXPECT_EQ(drawn(title), !c.scrolled);
    }
}

TEST_F(RmaWizardTest, ExitAsksAndOnlyYesCloses)
{
    // The answer that closes comes last, because the wizard is gone after it and could not be
    // asked again.
    for (const auto &[answer, closes] :
         {std::pair{DialogAnswer::with(false), false}, {DialogAnswer::dismiss(), false}, {DialogAnswer::with(true), true}}) {
        DialogTestHook::set([answer](QWidget *view, const DialogOptions &) {
            EXPECT_EQ(view->accessibleName(), "Exiting RMA Wizard");
            return answer;
        });
        QPointer<RmaWizard> alive(wizard);
        waitTask(wizard->closeClick());
        // The route name shows whether the wizard was left: it must still be the current route
        // after "No" and after a dismissal.
        EXPECT_EQ(navigator->currentRouteName() == "rma_wizard", !closes);
    }
    EXPECT_TRUE(createCalls().empty());
}

// Esc is the wizard's back action: it asks as the close button does, and the question opens
// with "No" focused, so Esc then Enter keeps the return. An Esc that closes a drop-down's list
// or a date's calendar does only that.
TEST_F(RmaWizardTest, EscClosesAnOpenPopupOnlyOtherwiseItAsksAndEnterKeepsTheReturn)
{
    fillToDetails();
    ASSERT_TRUE(waitUntil([&] { return find<FormDropdown>("rma_problem_id") != nullptr; }));
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    // A navigator back button would leave the wizard without asking, past the question this test
    // is about.
    EXPECT_EQ(navigator->findChild<QWidget *>("navigatorBack"), nullptr) << "no back control that leaves unasked";
    QComboBox *problem = find<FormDropdown>("rma_problem_id")->comboBox();
    FormDate *date = find<FormDate>("issue_detection_date");
    const struct {
        const char *name;
        // Opens the popup in the way a user would; the shared check then presses Esc and expects
        // only the popup to close.
        std::function<void()> open;
        const char *shot;
    } popups[] = {
        {"a drop-down's list",
         [&] {
             problem->setFocus(Qt::TabFocusReason);
             problem->showPopup();
         },
         nullptr},
        {"a date's calendar",
         [&] {
             date->lineEdit()->setFocus(Qt::TabFocusReason);
             // Alt+Down is the usual key for opening a field's drop-down, while plain Down would
             // change the date.
             QTest::keyClick(date->lineEdit(), Qt::Key_Down, Qt::AltModifier);
         },
         "rma_wizard_details_calendar"},
        {"a date's calendar opened by its button",
         [&] {
             date->calendarButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(date->calendarButton(), Qt::Key_Space);
         },
         nullptr},
    };
    for (const auto &p : popups) {
        SCOPED_TRACE(p.name);
        // A row without a picture name passes an empty string, so only the calendar opened from
        // the field is photographed.
        expectEscClosesOnlyThePopup(navigator.get(), wizard, p.open, p.shot ? QString::fromLatin1(p.shot) : QString());
        EXPECT_EQ(wizard->currentStep(), 4);
    }
    EXPECT_FALSE(wizard->form()->value("issue_detection_date").isValid()) << "a calendar closed by Esc chooses nothing";

    // Runs after the popups, so it also shows that a closed popup leaves nothing behind that would
    // swallow the next Esc.
    expectEscAsksAndEnterKeeps(navigator.get(), wizard, QStringLiteral("Exiting RMA Wizard"),
                               QStringLiteral("rma_wizard_exit_question"));
    EXPECT_EQ(wizard->currentStep(), 4);
    EXPECT_EQ(wizard->form()->value("description").toString(), "The seam is torn");

    // "Yes" leaves.
    pressEscapeOn(wizard);
    // No hook is set, so a real dialog opens and its button is clicked directly.
    ASSERT_TRUE(waitUntil([] { return shownModalDialog() != nullptr; }));
    buttonNamed(shownModalDialog(), "Yes")->click();
    EXPECT_TRUE(waitUntil([&] { return navigator->currentRouteName() == "/"; }));
    EXPECT_TRUE(createCalls().empty());
}

// Every refusal to move on says why, at the field it is about, scrolled into view however
// far the page was scrolled; every required field is marked.
TEST_F(RmaWizardTest, EachRefusalShowsItsMessageAtItsFieldInView)
{
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    next();
    // Looked up at each call, since every page has a scroll area of its own and the step changes
    // during the test.
    const auto page = [&] { return find<QScrollArea>(QStringLiteral("rmaWizardPage%1").arg(wizard->currentStep())); };
    // Wholly inside the page's visible part.
    const auto inView = [&](QWidget *w) {
        QScrollArea *area = page();
        if (!w || !w->isVisible() || !area->isAncestorOf(w))
            return false;
        // The box is mapped into the viewport's coordinates, so scrolling moves it, and it must
        // fit in whole: a message cut off at the edge does not count.
        const QRect box(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(box);
    };
    const auto label = [&](const char *name) { return find<QLabel>(QString::fromLatin1(name)); };
    // A missing or hidden label reads as an empty string, so a message that exists but is not
    // shown fails the comparison.
    const auto shownText = [](QLabel *l) { return l && l->isVisible() ? l->text() : QString(); };
    const auto products = [&] { return wizard->step(3); };
    // The field's name has a variable part in the middle, so the error label is found by its start
    // and its end.
    const auto operationError = [&] {
        for (QLabel *l : products()->findChildren<QLabel *>())
            if (l->objectName().startsWith("operation_id_") && l->objectName().endsWith("_error") && l->isVisible())
                return l;
        return static_cast<QLabel *>(nullptr);
    };
    const auto hint = [&] {
        for (QLabel *l : products()->findChildren<QLabel *>())
            if (l->text().startsWith("Select the product(s)"))
                return l;
        return static_cast<QLabel *>(nullptr);
    };
    // The rows form one walk through the wizard and depend on their order: each `fix` supplies
    // only the value its row is about, so the next row meets the next thing that is missing.
    const struct {
        const char *name;
        int step;
        std::function<void()> ready; // waits for what the page loads
        // A function and not a pointer, because some labels are created only when their page loads
        // or when the refusal happens.
        std::function<QLabel *()> message;
        const char *text;
        std::function<void()> fix;
        // False where the same page still lacks something: after the quantity the operation is
        // missing, and after the date the problem is. The photos row ends the walk.
        bool moves; // next goes on once fixed
    } refusals[] = {
        {"no description", 1, [] {}, [&] { return label("description_error"); }, "Please select a problem",
         [&] { wizard->form()->setValue("description", "The seam is torn"); }, true},
        {"no delivery address", 2,
         [&] { ASSERT_TRUE(waitUntil([&] { return wizard->step(2)->findChild<QListWidget *>()->count() > 0; })); },
         [&] { return label("deliveryAddressError"); }, "Please select a delivery address",
         [&] { static_cast<RmaDeliveryAddressSelectionWidget *>(wizard->step(2))->select(0); }, true},
        {"no quantity", 3,
         [&] { ASSERT_TRUE(waitUntil([&] { return !products()->findChildren<FormDropdown *>().isEmpty(); })); }, hint,
         "Select the product(s) you want to return and the quantity for each product.",
         [&] {
             for (QPushButton *b : products()->findChildren<QPushButton *>())
                 if (b->accessibleName().startsWith("Increase")) {
                     b->click();
                     break;
                 }
         },
         false},
        {"no operation", 3, [] {}, operationError, "Please select an operation",
         [&] {
             for (FormDropdown *d : products()->findChildren<FormDropdown *>())
                 d->comboBox()->setCurrentIndex(0);
         },
         true},
        {"no issue detection date", 4,
         [&] { ASSERT_TRUE(waitUntil([&] { return find<FormDropdown>("rma_problem_id") != nullptr; })); },
         [&] { return label("issue_detection_date_error"); }, "This field cannot be empty.",
         [&] { wizard->form()->setValue("issue_detection_date", QDate(2024, 9, 20)); }, false},
        {"no problem, with the problem description left empty", 4, [] {},
         [&] { return label("rma_problem_id_error"); }, "Please select a problem",
         [&] { find<FormDropdown>("rma_problem_id")->comboBox()->setCurrentIndex(0); }, true},
        {"no photos", 5, [] {}, [&] { return label("img_cover_full_front_error"); }, "This field cannot be empty.",
         [] {}, false},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(wizard->currentStep(), r.step);
        r.ready();
        QCoreApplication::processEvents();
        // Starting from the bottom, a message higher up is out of sight on a long page, so it can
        // be in view only if the refusal scrolled to it.
        page()->verticalScrollBar()->setValue(page()->verticalScrollBar()->maximum());
        next();
        EXPECT_EQ(wizard->currentStep(), r.step) << "refused";
        QLabel *message = r.message();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(shownText(message), QString::fromUtf8(r.text));
        EXPECT_TRUE(inView(message)) << "the message is out of sight";
        // The temporary byte array lives until the end of the call, so handing over its
        // constData() is valid here.
        if (r.step == 2 || r.name == std::string("no issue detection date"))
            shot(QStringLiteral("refused_%1").arg(r.step).toLatin1().constData());
        r.fix();
        if (r.moves) {
            next();
            ASSERT_EQ(wizard->currentStep(), r.step + 1);
        }
    }
    // The marks: " (*)" after the label, "Required" for assistive tools.
    const struct {
        int step;
        const char *shown;
        bool present;
    } marks[] = {
        {1, "Please, describe your problem (*)", true},
        {2, "Delivery Address (*)", true},
        {3, "Requested Operation (*)", true},
        {4, "Issue Detection Date (*)", true},
        {4, "RMA Problem (*)", true},
        {4, "Client Delivery Date", true},
        {4, "RMA Problem Description (*)", false},
    };
    // The pages keep their widgets after they have been left, so labels of earlier steps can still
    // be read from the last page. The false row makes sure that the optional description is not
    // marked as required.
    for (const auto &m : marks) {
        SCOPED_TRACE(m.shown);
        QStringList texts;
        for (QLabel *l : wizard->step(m.step)->findChildren<QLabel *>())
            texts << l->text();
        EXPECT_EQ(texts.contains(QString::fromUtf8(m.shown)), m.present) << texts.join(u'|').toStdString();
    }
    for (const char *name : {"issue_detection_date", "rma_problem_id"})
        EXPECT_EQ(find<FormField>(name)->control()->accessibleDescription(), "Required") << name;
    // The optional date must carry no description, or a screen reader would call it required.
    EXPECT_EQ(find<FormField>("client_delivery_date")->control()->accessibleDescription(), "");
}

// Each photo tile tells a screen reader whether it holds a photo, as the photo comes and goes;
// the other tiles keep theirs.
TEST_F(RmaWizardTest, PhotoTilesReadWhetherTheyHoldAPhoto)
{
    fillToPhotos();
    QWidget *photos = wizard->step(5);
    const auto tiles = photos->findChildren<FormBuilderRmaPhoto *>();
    ASSERT_EQ(tiles.size(), 8);
    FormBuilderRmaPhoto *first = tiles.at(0);
    // The cases build on each other: a photo chosen in one is what the next removes. The second
    // tile is read each time to show that a change stays with its own tile.
    const struct {
        const char *name;
        std::function<void()> act;
        const char *first;
        const char *second;
    } cases[] = {
        {"before any photo", [] {}, "no photo", "no photo"},
        {"a file chosen", [&] { waitTask(first->pickFileAndProcess()); }, "photo chosen", "no photo"},
        {"the photo removed", [&] { wizard->form()->setValue(first->name(), QVariant()); }, "no photo", "no photo"},
        {"chosen again", [&] { waitTask(first->pickFileAndProcess()); }, "photo chosen", "no photo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        expectNamedOnceWithoutGlyphs(photos);
        EXPECT_EQ(readValue(photos, QStringLiteral("Photo 1")), QString::fromLatin1(c.first));
        EXPECT_EQ(readValue(photos, QStringLiteral("Photo 2")), QString::fromLatin1(c.second));
    }
}

// The file dialogs shown now, the one over the others last.
QList<QFileDialog *> shownFileDialogs()
{
    QList<QFileDialog *> shown;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            shown << dialog;
    }
    return shown;
}

// A screen reader's "Press" reaches no button beneath the file dialog: with the dialog of
// "Photo 1: Upload file" open, "Press" on every other tile's "Upload file" opens no second
// dialog.
TEST_F(RmaWizardTest, AScreenReadersPressBeneathTheFileDialogOpensNothing)
{
    fillToPhotos();
    QWidget *photos = wizard->step(5);
    // Replaces the fixture's picker with one that opens real file dialogs, for as long as this
    // object lives.
    qorb::FilePickerOverride dialogs(std::make_shared<QtFilePicker>());
    const auto press = [&](int n) {
        QAccessibleInterface *button =
            findNode(photos, QAccessible::Button, QStringLiteral("Photo %1: Upload file").arg(n));
        ASSERT_TRUE(button && button->actionInterface()) << n;
        // Triggers the action directly as assistive tools do, which bypasses the blocking of mouse
        // and keyboard input that a modal dialog brings.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    // Watches the dialogs while they run: presses beneath the first, then closes them, the one
    // over the rest first.
    int most = 0;
    bool pressed = false;
    QElapsedTimer sincePresses;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QList<QFileDialog *> shown = shownFileDialogs();
        // Keeps the highest number of dialogs seen at any tick, so a second one that closes again
        // quickly is still counted if a tick falls while it shows.
        most = std::max(most, int(shown.size()));
        if (shown.isEmpty())
            return;
        if (!pressed) {
            // Set before the presses, so a timer tick that arrives while they run cannot start
            // them again.
            pressed = true;
            sincePresses.start();
            for (int n = 2; n <= 8; ++n)
                press(n);
            return;
        }
        if (sincePresses.elapsed() < 500) // each press clicks a tenth of a second after it
            return;
        // Closes one dialog per tick, the active one, so dialogs stacked over each other would go
        // from the top down.
        QApplication::activeModalWidget()->close();
    });
    watch.start(20);
    press(1);
    // Requires `pressed` as well, because before the first dialog opens the list is empty too.
    ASSERT_TRUE(waitUntil([&] { return pressed && shownFileDialogs().isEmpty(); }, 15000));
    QTest::qWait(300); // a press that came late
    watch.stop();
    EXPECT_EQ(most, 1) << "file dialogs shown at once";
    // Every dialog was closed without a choice, so no tile may have gained a photo.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(readValue(photos, QStringLiteral("Photo %1").arg(n)), QStringLiteral("no photo")) << n;
}

// A photo chosen in the file dialog by keyboard, on a tile's Upload file and in its camera's
// Select photo: the path typed key by key, so that the name's completion list drops down, and
// Enter while it shows. The photo is chosen, and the program lives on as the dialog is deleted.
TEST_F(RmaWizardTest, APathTypedIntoTheFileDialogAndEnterOnItsCompletionListChoosesThePhoto)
{
    fillToPhotos();
    QWidget *photos = wizard->step(5);
    // Finds the button by the name a screen reader would say. Gives nullptr if there is no such
    // node or if it is not backed by a widget.
    const auto button = [&](const QString &name) -> QWidget * {
        QAccessibleInterface *node = findNode(photos, QAccessible::Button, name);
        return node && node->object() && node->object()->isWidgetType() ? static_cast<QWidget *>(node->object()) : nullptr;
    };
    const struct {
        const char *road;
        std::function<QWidget *()> reach; // the button that opens the file dialog
        std::function<bool()> chosen;     // what the page shows once the photo is chosen
    } roads[] = {
        {"a tile's Upload file", [&] { return button(QStringLiteral("Photo 8: Upload file")); },
         [&] {
             // The last tile must hold the photo and the first must not, which shows that the
             // choice reached the tile whose button was pressed.
             return readValue(photos, QStringLiteral("Photo 8")) == QStringLiteral("photo chosen")
                    && readValue(photos, QStringLiteral("Photo 1")) == QStringLiteral("no photo");
         }},
        {"a tile's Camera, then Select photo",
         [&]() -> QWidget * {
             QWidget *camera = button(QStringLiteral("Photo 3: Camera"));
             if (!camera)
                 return nullptr;
             QTest::qWait(StepPressGate::wait()); // the page is seen before it takes a press
             // Opens the camera page, whose own select button is returned as the one that leads to
             // the file dialog.
             QTest::mouseClick(camera, Qt::LeftButton, {}, camera->rect().center());
             EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("rma_camera"));
             return navigator->currentPage()->findChild<QPushButton *>(QStringLiteral("photo-import-select"));
         },
         [&] { return photoWaitsToBeConfirmed(navigator->currentPage()); }},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        // Stops the test at the first road that fails, because the second starts from the page the
        // first one leaves.
        ASSERT_NO_FATAL_FAILURE(chooseByTypedPath(r.reach(), photo, r.chosen));
    }
}

TEST_F(RmaWizardTest, RefusedFileLeavesTheTileEmptyWithTheNormalisersMessage)
{
    QFile bad(dir.filePath("not_image.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is plain text, so the refusal has to come from reading
    // the file and not from its extension.
    bad.write("this is not a picture");
    bad.close();
    // From here on the replaced picker returns this file, because it reads `photo` at each pick.
    photo = bad.fileName();
    auto *tile = new FormBuilderRmaPhoto(wizard->form(), "img_cover_full_front", {}, "Photo 1", "front", wizard);
    waitTask(tile->pickFileAndProcess());
    // The value must be null and not an empty text, and the message tells the user why nothing was
    // taken.
    EXPECT_TRUE(tile->value().isNull());
    EXPECT_FALSE(tile->message().isEmpty());
}

TEST_F(RmaWizardTest, CameraPageStoresTheComponentsJpegAndEscLeavesWithoutOne)
{
    fillToPhotos();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    // Index 2 is the third tile, which the camera page must announce as "Photo 3".
    FormBuilderRmaPhoto *tile = wizard->step(5)->findChildren<FormBuilderRmaPhoto *>().at(2);
    auto openCamera = [&] {
        tile->cameraButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile->cameraButton(), Qt::Key_Space);
        ASSERT_EQ(navigator->currentRouteName(), "rma_camera");
    };
    openCamera();
    auto *camera = navigator->currentPage()->findChild<QorbCamera *>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->findChild<QLabel *>("photo-import-title")->text(), "Photo 3");
    // Sent to whatever has the focus on the camera page, so Esc must work without a click there
    // first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(navigator->currentRouteName(), "rma_wizard");
    EXPECT_TRUE(tile->value().isNull());

    openCamera();
    // Looked up again, because the camera opened a second time is a new page and the first pointer
    // belongs to the one that was left.
    camera = navigator->currentPage()->findChild<QorbCamera *>();
    auto *select = camera->findChild<QPushButton *>("photo-import-select");
    auto *confirm = camera->findChild<QPushButton *>("photo-import-confirm");
    QTest::mouseClick(select, Qt::LeftButton);
    // The confirm button is enabled only once the chosen picture has been prepared, so clicking
    // earlier would do nothing.
    ASSERT_TRUE(waitUntil([&] { return confirm->isEnabled(); }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tile->value().toString().isEmpty(); }));
    EXPECT_EQ(navigator->currentRouteName(), "rma_wizard");
    const QByteArray bytes = QByteArray::fromBase64(tile->value().toString().toLatin1());
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8")) << "the component's JPEG, not the PNG chosen";
    // The size of the source picture is kept: 64 by 48 goes in and comes out.
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(64, 48));
}

// Needs no server or wizard: the page is shown alone, only to be drawn into a picture.
TEST(RmaDonePageShot, Renders)
{
    AppTheme::install(*qApp);
    RmaDonePage page;
    page.resize(1280, 720);
    page.show();
    QTest::qWait(50);
    if (auto *animation = page.findChild<LottieView *>()) {
        // The animation is stopped before a frame is chosen, otherwise it would run on and the
        // saved picture would differ from run to run.
        animation->stop();
        animation->showFrame(59); // the last frame
    }
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    page.grab().save(folder + "/rma_wizard_done.png");
    EXPECT_NE(page.findChild<QPushButton *>(), nullptr);
}

} // namespace
