/*
 * Drives the login page inside a real main window against a fake backend: labels, focus,
 * validation, signing in, links, layout and accessibility. Tests act through key events, mouse
 * clicks or accessibility actions, then wait for a page name, a message or a widget state. The
 * backend's request log tells whether a sign-in was really sent, and how often. Because the home
 * is pushed over a gate that drops the covered form, a test that goes back to the login page has
 * to find the new form first.
 */
#include "ui/login_screen_fixture.h"
#include "ui/screen_shot.h"
#include "wait_until.h"

#include "ui/accessible_nodes.h"
#include "ui/focus_drawing.h"

#include "logic/app_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "logic/service_registry.h"
#include "logic/session/backend_principal.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/forms/form_text_field.h"
#include "ui/main_app.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/home/home_scaffold.h"
#include "ui/pages/home/settings_drawer.h"
#include "ui/pages/login_page.h"
#include "ui/widgets/url_launcher.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Adds the login page and lookups by name to the base fixture's window and backend. SetUp can be
// called again within a test to start a fresh case, provided the window and environment are reset
// first.
class LoginPageTest : public LoginScreenTest {
protected:
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        page = root->findChild<LoginPage *>();
        ASSERT_NE(page, nullptr);
        // Clears whatever startup sent, so request counts in the tests begin at zero.
        server().clearLog();
    }
    void TearDown() override
    {
        // The opener outlives a test and may hold references to that test's locals, so it is
        // emptied before anything else is torn down.
        UrlLauncher::setOpenerForTesting({});
        LoginScreenTest::TearDown();
    }

    FormTextField *field(const char *name) const { return page->findChild<FormTextField *>(QString::fromLatin1(name)); }
    // Gives the first button with this accessible name, or null. The match is exact, so changing a
    // label breaks the lookup.
    QPushButton *button(const char *accessibleName) const
    {
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->accessibleName() == QString::fromUtf8(accessibleName))
                return b;
        }
        return nullptr;
    }
    // Sends real key events after focusing the field, so the page sees typing as it would from a
    // user and not a text set from code.
    void type(const char *fieldName, const QString &text)
    {
        QLineEdit *edit = field(fieldName)->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    // Counts from the last clearLog(), which SetUp calls.
    size_t signInRequests() { return server().requestsTo(QStringLiteral("/web/session/authenticate")).size(); }
    // A StartupGate is a shell around another page, so the name comes from the page inside it;
    // pages pushed directly give their own name.
    QString topPage() const
    {
        QWidget *top = root->navigator()->currentPage();
        if (auto *gate = qobject_cast<StartupGate *>(top))
            return gate->page()->objectName();
        return top->objectName();
    }

    // A scaffold may exist without being on screen, so the visible one is picked. Null means no
    // home is shown, which lets callers poll with this.
    HomeScaffold *home() const
    {
        for (HomeScaffold *h : root->findChildren<HomeScaffold *>())
            if (h->isVisible())
                return h;
        return nullptr;
    }

    // Points into the window's widget tree and goes stale once the form is dropped under the home.
    // It must be found again before field(), button() or type() is used on a new login page.
    LoginPage *page = nullptr;
};

TEST_F(LoginPageTest, ControlsCarryTheirLabelsAsAccessibleNames)
{
    EXPECT_TRUE(page->isDesktopLayout());
    EXPECT_EQ(field("login_user")->lineEdit()->accessibleName(), QStringLiteral("Username"));
    EXPECT_EQ(field("login_pass")->lineEdit()->accessibleName(), QStringLiteral("Password"));
    EXPECT_EQ(field("login_pass")->lineEdit()->echoMode(), QLineEdit::Password);
    for (const char *name : {"Connect", "Don't have an account?", "Forgot password?"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(button(name), nullptr);
        EXPECT_FALSE(button(name)->objectName().isEmpty());
    }
}

// The page opens on its first field; Tab then reaches each control with the ring around it.
TEST_F(LoginPageTest, OpensOnTheFirstFieldAndEveryTabStopWearsTheRing)
{
    // Qt reports a focus widget only for the active window, so the window is activated and the
    // event loop gets a moment to deliver the focus.
    QApplication::setActiveWindow(root.get());
    QTest::qWait(20);
    EXPECT_EQ(QApplication::focusWidget(), field("login_user")->lineEdit());
    const std::vector<TabStop> stops = tabStops(root.get());
    // Two fields, Connect and the two links make five; further stops are allowed.
    EXPECT_GE(stops.size(), 5u);
    for (const TabStop &stop : stops)
        EXPECT_TRUE(stop.ringed) << stop.describe();
}

TEST_F(LoginPageTest, UntouchedFieldsShowTheValidatorsAndSendNothing)
{
    QTest::mouseClick(button("Connect"), Qt::LeftButton);
    // Nothing signals that a request was not sent, so a stray one gets 200 ms to show up before
    // the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(field("login_user")->errorText(), QStringLiteral("This field cannot be empty."));
    EXPECT_EQ(field("login_pass")->errorText(), QStringLiteral("This field cannot be empty."));
    EXPECT_EQ(signInRequests(), 0u);
    EXPECT_TRUE(button("Connect")->isEnabled());
}

// Enter in either field signs in once, as Connect does; with a field never typed into it
// sends nothing, as Connect does.
TEST_F(LoginPageTest, EnterInEitherFieldSignsInAsConnectDoes)
{
    // The user name is typed in each row, and a null password leaves that field untouched, which
    // must stop the sign-in even though Enter is pressed in the other field.
    const struct {
        const char *name;
        const char *enterIn;
        const char *password; // null: never typed
        size_t requests;
    } cases[] = {
        {"in the password", "login_pass", "demo", 1},
        {"in the user name", "login_user", "demo", 1},
        {"password untouched", "login_user", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window and session store for each case.
        root.reset();
        // The window goes before the environment its pages use. SetUp then builds both again and
        // points page at the new form.
        env.reset();
        SetUp();
        type("login_user", QStringLiteral("demo@qorb.example"));
        if (c.password)
            type("login_pass", QString::fromLatin1(c.password));
        field(c.enterIn)->lineEdit()->setFocus();
        QTest::keyClick(field(c.enterIn)->lineEdit(), Qt::Key_Return);
        // A sign-in ends at the home, which can be waited for; where none is expected, a fixed
        // pause stands in for the missing signal.
        if (c.requests) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return topPage() == QLatin1String("mainAppScaffold"); }, 15000));
        } else {
            QTest::qWait(200);
            EXPECT_EQ(field("login_pass")->errorText(), QStringLiteral("This field cannot be empty."));
        }
        EXPECT_EQ(signInRequests(), c.requests);
    }
}

TEST_F(LoginPageTest, NonEmailUserNameIsFlaggedButStillSignsIn)
{
    type("login_user", QStringLiteral("admin"));
    type("login_pass", QStringLiteral("admin"));
    QTest::mouseClick(button("Connect"), Qt::LeftButton);
    // Checked before any waiting: the warning appears with the click itself, while the request
    // still goes out.
    EXPECT_EQ(field("login_user")->errorText(), QStringLiteral("This field requires a valid email address."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return topPage() == QLatin1String("mainAppScaffold"); }, 15000));
    EXPECT_EQ(signInRequests(), 1u);
    // The home is pushed on top of the gate, and both carry the route "/", so the name appears
    // twice.
    EXPECT_EQ(root->navigator()->routeNames(), (QStringList{"/", "/"}));
    // Stops here if there is no session, since the next line dereferences it.
    ASSERT_TRUE(odoo().session().value().has_value());
    EXPECT_EQ(odoo().session().value()->userLogin, QStringLiteral("admin"));
}

TEST_F(LoginPageTest, ConnectIsDisabledWhileSigningIn)
{
    // Holds the answer back for 800 ms so that the checks below run while the sign-in is still
    // under way.
    server().fault(Json{{"path", "/web/session/authenticate"}, {"kind", "delay"}, {"delay_ms", 800}});
    type("login_user", QStringLiteral("demo@qorb.example"));
    type("login_pass", QStringLiteral("demo"));
    QPushButton *connect = button("Connect");
    QTest::mouseClick(connect, Qt::LeftButton);
    EXPECT_TRUE(page->isSigningIn());
    EXPECT_FALSE(connect->isEnabled());
    QTest::mouseClick(connect, Qt::LeftButton); // ignored
    EXPECT_TRUE(QTest::qWaitFor([&] { return topPage() == QLatin1String("mainAppScaffold"); }, 15000));
    // One request in spite of two clicks, counted after the sign-in has finished so that a late
    // second one would show.
    EXPECT_EQ(signInRequests(), 1u);
}

// The form under the home holds the typed password and costs memory for nothing: it goes once
// covered, and a gate shown again builds the page its inputs call for then (signed in: the
// home). Hiding the window keeps the form as it is.
TEST_F(LoginPageTest, FormCoveredByTheHomeIsDroppedAndTheGateRebuildsWhenShownAgain)
{
    type("login_user", QStringLiteral("demo@qorb.example"));
    root->hide();
    root->show();
    QCoreApplication::processEvents();
    // processEvents() does not reliably carry out deleteLater(), so pending deletions are forced.
    // A form wrongly marked for deletion by hiding the window would be gone before the check
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Compares the addresses first and stops on a difference, because field() below goes through
    // page.
    ASSERT_EQ(root->findChild<LoginPage *>(), page);
    EXPECT_EQ(field("login_user")->lineEdit()->text(), QStringLiteral("demo@qorb.example"));

    type("login_pass", QStringLiteral("demo"));
    QTest::mouseClick(button("Connect"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == QLatin1String("mainAppScaffold"); }, 15000));
    // Forces the deletion of the covered form. From here on page is stale and must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root->findChild<LoginPage *>(), nullptr);
    // Looks through each line edit left in the window, so a copy of the typed password in another
    // widget would be found as well.
    for (QLineEdit *edit : root->findChildren<QLineEdit *>())
        EXPECT_NE(edit->text(), QStringLiteral("demo"));

    // Taking the home off the stack shows the gate again, which now has to build a page because
    // its form is gone.
    ASSERT_TRUE(root->navigator()->pop());
    QCoreApplication::processEvents();
    auto *gate = qobject_cast<StartupGate *>(root->navigator()->currentPage());
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(gate->page(), nullptr);
    EXPECT_EQ(gate->route(), GateRoute::home);
    EXPECT_TRUE(gate->page()->isVisible());
    EXPECT_EQ(topPage(), QStringLiteral("mainAppScaffold"));
    QTest::qWait(300); // answers still on their way land before the managers go
}

TEST_F(LoginPageTest, WrongPasswordKeepsTheFormAndSaysSo)
{
    type("login_user", QStringLiteral("demo@qorb.example"));
    type("login_pass", QStringLiteral("wrong"));
    QTest::mouseClick(button("Connect"), Qt::LeftButton);
    QLabel *bar = nullptr;
    // The assignment inside the condition is intended: the wait ends when a bar is found, and bar
    // keeps it for the checks below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (bar = root->findChild<QLabel *>(QStringLiteral("snackBar"))); }, 15000));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Incorrect credentials, please, try again."));
    EXPECT_EQ(field("login_user")->lineEdit()->text(), QStringLiteral("demo@qorb.example"));
    EXPECT_TRUE(button("Connect")->isEnabled());
    EXPECT_FALSE(odoo().session().value().has_value());
}

// A session that expired and cannot be renewed signs the user out, whether a photo's upload or
// one of the home's reads meets the expiry first: this page comes back and says the session
// expired and the photo is kept; signing in here sends it, once.
TEST_F(LoginPageTest, AnUploadsSessionThatCannotBeRenewedBringsTheLoginBackSayingSo)
{
    // The orders in which the upload and a read can meet the expired session. In readUploadHeld
    // the photo is queued first but the backend holds its request, so the read is answered first.
    enum class First { upload, readUploadHeld, readThenQueued };
    const struct {
        const char *name;
        First first;
    } cases[] = {
        {"the upload meets the expiry first", First::upload},
        {"a read first, the photo queued just before and held at the backend", First::readUploadHeld},
        {"a read first, the photo queued just after the sign-out", First::readThenQueued},
    };
    constexpr qint64 kMedia = 71;
    const QString notice = QStringLiteral(
        "Your session has expired. Sign in again to send the photos you confirmed; they are kept until then.");
    const QString uploadPath = QStringLiteral("/web/app/order_line_media/upload");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        root.reset();
        env.reset();
        SetUp();
        auto signIn = [&] {
            type("login_user", QStringLiteral("demo@qorb.example"));
            type("login_pass", QStringLiteral("demo"));
            QTest::mouseClick(button("Connect"), Qt::LeftButton);
            return QTest::qWaitFor([&] { return topPage() == QLatin1String("mainAppScaffold"); }, 15000);
        };
        // Besides finding the notice, this points page at the login page now on top. signIn()
        // types through page, so after the sign-out it works on the new form only because this has
        // run.
        auto shownNotice = [&]() -> QLabel * {
            QWidget *top = root->navigator()->currentPage();
            if (auto *gate = qobject_cast<StartupGate *>(top))
                top = gate->page();
            if (auto *login = qobject_cast<LoginPage *>(top))
                page = login;
            auto *label = top ? top->findChild<QLabel *>(QStringLiteral("loginSessionExpired")) : nullptr;
            return label && label->isVisible() ? label : nullptr;
        };
        // The backend lists uploads by media id as text; an id with no entry counts as zero.
        const auto arrived = [&] {
            const Json uploads = server().mediaUploads();
            return uploads.contains("71") ? uploads["71"]["count"].get<int>() : 0;
        };
        // Relies on the draft built below, which has exactly one step with one photo.
        const auto mediaStatus = [&] { return orderWizard().draft()->steps[0].medias[0].status; };
        EXPECT_EQ(shownNotice(), nullptr);
        ASSERT_TRUE(signIn());
        // The home's own loads end before the session expires: a second passes with no request.
        for (size_t heard = server().log().size(), i = 0; i < 15; ++i) {
            QTest::qWait(1000);
            if (std::exchange(heard, server().log().size()) == heard)
                break;
        }

        // Sets up a draft with one step and one photo, both waiting for upload. The photo's status
        // in this draft later shows whether the upload went through.
        waitTask(orderWizard().initWizard());
        OrderWizardDataStep step;
        step.id = 1;
        step.status = StepStatus::upload_pending;
        OrderWizardDataStepMedia media;
        media.lineMediaId = kMedia;
        media.status = MediaStatus::upload_pending;
        step.medias.append(media);
        orderWizard().draft()->steps = {step};
        waitTask(orderWizard().saveIsarOrder());
        const QString photo = QDir(waitTask(AppStoragePaths().photoDirectory())).filePath(QStringLiteral("71.jpg"));
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1000 bytes, the size the backend must report once the photo has arrived.
        file.write(QByteArray(1000, 'p'));
        // Closing flushes the bytes to disk before an upload can read the file.
        file.close();
        waitTask(orderStepMediaManager().init());
        // Confirmed by the user signed in now, as the photo pages queue it.
        const std::optional<BackendPrincipal> owner = BackendPrincipal::signedIn();
        ASSERT_TRUE(owner);
        server().expireSessions();
        // Refuses the next sign-in once. The automatic renewal uses up that refusal, so the user's
        // own sign-in afterwards succeeds.
        server().fault(Json{{"path", "/web/session/authenticate"}, {"kind", "rpc_error"}, {"count", 1}});
        // Drops the first sign-in from the log, so the count checked later covers the renewal
        // alone.
        server().clearLog();
        if (c.first == First::readUploadHeld)
            server().fault(Json{{"path", qorb::json::toStd(uploadPath)}, {"kind", "delay"}, {"delay_ms", 1500}});
        // Passes the owner recorded before the expiry. In the last case nobody is signed in when
        // the photo is queued, so the owner could not be looked up at that point.
        const auto queue = [&] {
            return waitTask(orderStepMediaManager().queuedUpload(kMedia, photo, QStringLiteral("manual"), true, owner));
        };
        if (c.first != First::readThenQueued) {
            ASSERT_TRUE(queue());
        }
        if (c.first != First::upload) {
            // Clicking the home's refresh button causes a read with the expired session, and that
            // alone must bring the login page back.
            QAbstractButton *refresh = nullptr;
            for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
                if (b->accessibleName() == QLatin1String("Refresh last orders") && b->isVisible())
                    refresh = b;
            }
            ASSERT_NE(refresh, nullptr);
            QTest::mouseClick(refresh, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == QLatin1String("loginPage"); }, 15000));
        }
        if (c.first == First::readThenQueued) {
            ASSERT_TRUE(queue());
        }

        ASSERT_TRUE(QTest::qWaitFor([&] { return shownNotice() != nullptr; }, 15000));
        EXPECT_EQ(shownNotice()->text(), notice);
        EXPECT_EQ(shownNotice()->accessibleName(), notice);
        if (c.first == First::upload)
            saveScreenShot(root.get(), QStringLiteral("login_session_expired"));
        // Leaves time for a late upload, a second renewal or a change of page to show before the
        // checks that none happened.
        QTest::qWait(300);
        EXPECT_EQ(topPage(), QStringLiteral("loginPage"));
        EXPECT_EQ(arrived(), 0);
        // The single request is the refused renewal: the read and the upload do not each try one,
        // and a photo queued after the sign-out starts no other.
        EXPECT_EQ(server().requestsTo(QStringLiteral("/web/session/authenticate")).size(), 1u);
        EXPECT_EQ(mediaStatus(), MediaStatus::upload_pending);

        ASSERT_TRUE(signIn());
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived() == 1 && mediaStatus() == MediaStatus::done; }, 15000));
        // The photo has arrived once by now; a repeated upload in this pause would raise the count
        // to 2.
        QTest::qWait(300);
        EXPECT_EQ(arrived(), 1);
        EXPECT_EQ(server().mediaUploads()["71"]["uploads"][0]["size"], 1000);
        EXPECT_EQ(mediaStatus(), MediaStatus::done);
        // Stops the keepalive before the next case takes down the window and environment.
        odoo().stopKeepalive();
    }
}

TEST_F(LoginPageTest, LinksOpenTheBackendPagesInTheBrowser)
{
    QList<QUrl> opened;
    // Records the addresses and answers true, as if a browser had opened, so no real one starts.
    UrlLauncher::setOpenerForTesting([&](const QUrl &url) {
        opened << url;
        return true;
    });
    QTest::mouseClick(button("Don't have an account?"), Qt::LeftButton);
    QTest::mouseClick(button("Forgot password?"), Qt::LeftButton);
    QCoreApplication::processEvents();
    const QList<QUrl> links{QUrl(server().baseUrl() + "/e-commerce-onboarding"),
                            QUrl(server().baseUrl() + "/web/reset_password")};
    // Compares the order as well: the sign-up link was clicked first, then the password link.
    EXPECT_EQ(opened, links);
    EXPECT_EQ(topPage(), QStringLiteral("loginPage"));

    // No browser opens: each link says so and shows its address to copy.
    UrlLauncher::setOpenerForTesting([](const QUrl &) { return false; });
    // Clears the dialog hook however the test ends, a failed assertion included, so it cannot
    // answer dialogs in later tests.
    struct ClearHook {
        ~ClearHook() { DialogTestHook::clear(); }
    } clearHook;
    QStringList shown;
    // Answers each dialog in the user's place: it notes the address offered for copying and
    // dismisses the dialog, so nothing waits for input.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        if (auto *field = view->findChild<QLineEdit *>(QStringLiteral("unopenedAddressField")))
            shown << field->text();
        return DialogAnswer::dismiss();
    });
    QTest::mouseClick(button("Don't have an account?"), Qt::LeftButton);
    QTest::mouseClick(button("Forgot password?"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 3000));
    EXPECT_EQ(shown, (QStringList{links[0].toString(), links[1].toString()}));
    EXPECT_EQ(topPage(), QStringLiteral("loginPage"));
}

TEST_F(LoginPageTest, NarrowWindowUsesTheCompactLayout)
{
    // The two widths lie on either side of the switch: 839 is still compact and 840 is desktop.
    // The same page object changes its layout on resize and is not rebuilt.
    for (const auto &[width, desktop] : {std::pair{839, false}, std::pair{840, true}}) {
        SCOPED_TRACE(width);
        root->resize(width, 720);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->isDesktopLayout(), desktop);
        EXPECT_TRUE(button("Connect")->isVisible());
    }
}

// Login, home and drawer as assistive tools see them, reached only through accessibility.
TEST_F(LoginPageTest, ScreensNameEveryControlOnceHideIconGlyphsAndTakeAccessibleInput)
{
    // The rows depend on their order. The login screen is checked as it opens, the home row signs
    // in from it, and the drawer row needs the home that sign-in brought up.
    const struct {
        const char *screen;
        // Brings the screen up and returns the widget it lives in.
        std::function<QWidget *()> show;
    } screens[] = {
        {"login", [this] { return root.get(); }},
        {"home",
         [this]() -> QWidget * {
             // Text set as assistive tools set it, then the Connect action.
             QAccessibleInterface *user = findNode(root.get(), QAccessible::EditableText, "Username");
             QAccessibleInterface *pass = findNode(root.get(), QAccessible::EditableText, "Password");
             QAccessibleInterface *connect = findNode(root.get(), QAccessible::Button, "Connect");
             if (!user || !pass || !connect || !user->editableTextInterface() || !connect->actionInterface())
                 return nullptr;
             user->editableTextInterface()->insertText(0, QStringLiteral("demo@qorb.example"));
             pass->editableTextInterface()->insertText(0, QStringLiteral("demo"));
             connect->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
             // Connect starts a sign-in that needs the backend's answer, so the home is waited
             // for; null tells the loop that this screen never came up.
             if (!waitUntil([this] { return home() != nullptr; }))
                 return nullptr;
             QTest::qWait(800); // the sections fill in
             return root.get();
         }},
        {"drawer",
         [this]() -> QWidget * {
             HomeScaffold *shown = home();
             if (!shown)
                 return nullptr;
             shown->openDrawer();
             // Gives the drawer time to open before its contents are examined.
             QTest::qWait(350);
             // Returns the drawer alone, so the home behind it is not examined a second time.
             return shown->drawer();
         }},
    };
    for (const auto &s : screens) {
        SCOPED_TRACE(s.screen);
        QWidget *screen = s.show();
        // Stops the whole test, since the later screens build on this one.
        ASSERT_NE(screen, nullptr);
        expectNamedOnceWithoutGlyphs(screen);
    }
    // One sign-in over the three screens: the accessible press on Connect sent it, and opening the
    // drawer caused no other.
    EXPECT_EQ(server().requestsTo(QStringLiteral("/web/session/authenticate")).size(), 1u);
    EXPECT_TRUE(odoo().loggedIn().value());
    QTest::qWait(300); // answers still on their way land before the managers go
}

} // namespace
