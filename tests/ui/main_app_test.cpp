/*
 * Checks which page the root view shows and how it moves between pages as start-up, update,
 * connectivity, session and user type values change. Two table tests call the pure choices
 * directly: MainApp picks the screen, then StartupGate picks the page inside the application
 * screen. The fixture tests write the same values into the shared services, build a real MainApp
 * without its bootstrap and read back the object name of the visible page. Since changes reach the
 * widgets through the event loop, a test calls settle() between changing a value and checking the
 * result.
 */
#include "app_test_env.h"
#include "ui/focus_drawing.h"
#include "ui/screen_shot.h"

#include "logic/activity_tracker.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "ui/forms/form_text_field.h"
#include "ui/main_app.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/root_navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// An empty id still gives a session that is present, which differs from std::nullopt; the gate's
// table needs both, and expects login for either.
BackendSession sessionWithId(const QString &id)
{
    BackendSession s;
    s.id = id;
    s.userId = 6;
    return s;
}

TEST(MainAppScreen, ChoiceFollowsStartupUpdateAndConnectivity)
{
    using S = MainApp::Screen;
    using U = UpdateCheckStatus;
    // A pending update check holds the splash only while the backend is reachable. With start-up
    // complete, pending and unreachable, the expected screen is the application, because the gate
    // inside it is what shows the connection error page. The last row sets a critical update with
    // start-up incomplete, so it fails if the update is looked at before start-up.
    const struct {
        const char *what;
        bool complete;
        U status;
        bool unreachable;
        S expected;
    } cases[] = {
        {"start-up running", false, U::pending, false, S::splash},
        {"start-up running, unreachable", false, U::pending, true, S::splash},
        {"update check pending, reachable", true, U::pending, false, S::splash},
        {"update check pending, unreachable", true, U::pending, true, S::application},
        {"critical update", true, U::criticalUpdateRequired, false, S::mandatoryUpdate},
        {"no update", true, U::clear, false, S::application},
        {"critical but start-up incomplete", false, U::criticalUpdateRequired, false, S::splash},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MainApp::chooseScreen(c.complete, c.status, c.unreachable), c.expected);
    }
}

TEST(StartupGateChoice, PicksThePageInOrder)
{
    // Rows conflict on purpose to pin the order of the rules. The first has no user type and a
    // valid session, yet the lost connection decides; the second has the same session with the
    // backend reachable, and the missing user type decides. A session counts only with a non-empty
    // id, so the last row goes to login.
    const struct {
        const char *what;
        QString userType;
        bool unreachable;
        std::optional<BackendSession> session;
        GateRoute expected;
    } cases[] = {
        {"unreachable wins", "", true, sessionWithId("s"), GateRoute::noConnection},
        {"no user type, valid session", "", false, sessionWithId("s"), GateRoute::onboarding},
        {"no session", "b2b", false, std::nullopt, GateRoute::login},
        {"session with id", "b2b", false, sessionWithId("s"), GateRoute::home},
        {"session without id", "b2b", false, sessionWithId(""), GateRoute::login},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StartupGate::choose(c.userType, c.unreachable, c.session), c.expected);
    }
}

class MainAppTest : public ::testing::Test {
protected:
    // Also called by hand from ShowsThePageForTheWatchedValues, so it has to work repeatedly
    // within one test, provided root and env were reset before.
    void SetUp() override
    {
        env = std::make_unique<AppTestEnv>(QStringLiteral("http://127.0.0.1:9"));
        // Blocks until the stored settings are loaded, so that a value a test sets afterwards is
        // not overwritten by the load.
        QCoro::waitFor(settings().load());
    }
    void TearDown() override
    {
        // The hook may hold a reference to a local of the test body, which has ended by now, so it
        // is dropped before the view is destroyed.
        MainApp::setResumePendingUploadsHook({});
        // The view goes before the environment it was built on.
        root.reset();
        env.reset();
    }

    // Values set before this call decide the first page; values set after it test a change in a
    // living view. The reference is valid until root is reset or start() is called again.
    MainApp &start()
    {
        root = std::make_unique<MainApp>(MainApp::Options{.bootstrap = false});
        root->resize(1280, 720);
        root->show();
        settle();
        return *root;
    }

    static void settle()
    {
        // Handling an event can post further events or deletions, which the next round picks up.
        // Plain processEvents() does not deliver deferred deletions here, so they are sent
        // explicitly; otherwise findChildren() could still find replaced pages. Nothing here waits
        // for timers.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // objectName of the page the user sees: the screen, or the gate's page on top.
    QString visiblePage() const
    {
        // There is no navigator while a screen such as the splash stands alone, so that screen's
        // own name is the answer. Otherwise the top route counts: the gate is just a holder and is
        // replaced by its inner page, while a route pushed above it answers with its own name.
        Navigator *nav = root->navigator();
        if (!nav)
            return root->currentScreen()->objectName();
        QWidget *top = nav->currentPage();
        if (auto *gate = qobject_cast<StartupGate *>(top))
            return gate->page()->objectName();
        return top->objectName();
    }

    // Declared before root: members are destroyed in reverse order, so the view goes first even
    // without TearDown().
    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<MainApp> root;
};

TEST_F(MainAppTest, ShowsThePageForTheWatchedValues)
{
    const struct {
        const char *what;
        bool complete;
        UpdateCheckStatus status;
        bool unreachable;
        QString userType;
        std::optional<BackendSession> session;
        const char *expected;
    } cases[] = {
        {"splash while starting", false, UpdateCheckStatus::pending, false, "b2b", std::nullopt, "splashPage"},
        {"no connection", true, UpdateCheckStatus::pending, true, "b2b", std::nullopt, "backendConnectionErrorPage"},
        {"onboarding", true, UpdateCheckStatus::clear, false, "", sessionWithId("s"), "onboardingMainPage"},
        {"login", true, UpdateCheckStatus::clear, false, "b2b", std::nullopt, "loginPage"},
        {"home", true, UpdateCheckStatus::clear, false, "b2b", sessionWithId("s"), "mainAppScaffold"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Disposing the root view resets the registry: a fresh environment for every row.
        root.reset();
        // Reset before SetUp(), which builds the new environment before assigning it; two would
        // otherwise exist at once for a moment.
        env.reset();
        SetUp();
        // The five values are in place before start(), so the view is built from them and no
        // intermediate page is involved.
        odoo().session().set(c.session);
        settings().userType().set(c.userType);
        odoo().backendConnectivityError().set(c.unreachable);
        _get<AppManager>().updateStatus().set(c.status);
        _get<AppManager>().startupComplete().set(c.complete);
        start();
        EXPECT_EQ(visiblePage(), QString::fromLatin1(c.expected));
    }
}

namespace {
// Counts the show events of the widgets with a given name, from its creation on.
struct ShowCounter : QObject {
    // Installed on the application, the filter sees events of objects created later too, so the
    // label need not exist yet.
    explicit ShowCounter(QString name) : name(std::move(name)) { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == name)
            ++count;
        // False lets the event go on to its receiver; counting must not change what is shown.
        return false;
    }
    QString name;
    int count = 0;
};
} // namespace

// The splash's first frame holds no text (the text fades in from nothing): it joins once the
// splash is on screen, in the language current then.
TEST_F(MainAppTest, SplashTextJoinsOnceOnScreenInTheCurrentLanguage)
{
    qorb::Translations::instance().setTableForTesting(Json{{"Connecting to servers...", "Conectando..."}});
    // Built by hand because start() would show the window at once, and this test needs a paint
    // before that.
    root = std::make_unique<MainApp>(MainApp::Options{.bootstrap = false});
    root->resize(1280, 720);
    root->grab(); // painted off screen, as before the window shows
    settle();
    auto *waiting = root->findChild<QLabel *>(QStringLiteral("splashConnecting"));
    EXPECT_TRUE(!waiting || waiting->text().isEmpty());

    // Once the window is up, the text joins without being shown anew: a widget shown in a
    // window under the pointer waits for the display server, busy then with the first frame.
    root->show();
    // Created after show(), which sends its show events to the existing children before it
    // returns. A count of 0 therefore means that the text became visible without a show event of
    // its own.
    ShowCounter shownLater(QStringLiteral("splashConnecting"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto *text = root->findChild<QLabel *>(QStringLiteral("splashConnecting"));
        return text && text->isVisible() && text->text() == QStringLiteral("Conectando...");
    }));
    EXPECT_EQ(shownLater.count, 0);
    // The translations are one shared instance, so the table is emptied for the tests that follow.
    qorb::Translations::instance().setTableForTesting(Json::object());
}

TEST_F(MainAppTest, ConnectivityRetryTurnsTheApplicationBackIntoTheSplash)
{
    // The update status is left alone. It has to be still pending when the connection returns, as
    // complete, pending and reachable is the combination that gives the splash.
    _get<AppManager>().startupComplete().set(true);
    odoo().backendConnectivityError().set(true);
    start();
    ASSERT_EQ(visiblePage(), QStringLiteral("backendConnectionErrorPage"));
    Navigator *first = root->navigator();
    ASSERT_EQ(RootNavigator::current(), first);

    odoo().backendConnectivityError().set(false); // the retry clears the flag first
    settle();
    EXPECT_EQ(root->screen(), MainApp::Screen::splash);
    EXPECT_EQ(RootNavigator::current(), nullptr);

    _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
    settle();
    ASSERT_NE(root->navigator(), nullptr);
    // The application screen starts again from its root route; nothing of the earlier navigation
    // is carried over.
    EXPECT_EQ(root->navigator()->routeNames(), QStringList{"/"});
    EXPECT_EQ(visiblePage(), QStringLiteral("onboardingMainPage"));
}

TEST_F(MainAppTest, ClinicChoiceStoresB2bAndOpensLogin)
{
    _get<AppManager>().startupComplete().set(true);
    _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
    start();
    ASSERT_EQ(visiblePage(), QStringLiteral("onboardingMainPage"));
    QPushButton *clinic = nullptr;
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->isVisible() && b->accessibleName() == QStringLiteral("I'm a clinic"))
            clinic = b;
    }
    ASSERT_NE(clinic, nullptr);
    // Focused from the keyboard, it shows all its text as it does unfocused.
    QApplication::setActiveWindow(root.get());
    settle();
    // Taken before the focus moves, as the reference for the comparison below.
    const QImage unfocused = insideOf(clinic);
    clinic->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    const InsideChange change = insideChange(unfocused, insideOf(clinic));
    // Guards the share checked next: a picture with hardly any text outlines would prove nothing.
    EXPECT_GT(change.outlines, 100);
    EXPECT_GE(change.keptShare(), 0.97) << change.kept << " of " << change.outlines << " outlines of the text kept";
    saveScreenShot(root.get(), QStringLiteral("onboarding_clinic_focused"));
    QTest::mouseClick(clinic, Qt::LeftButton);
    settle();
    // The login page opens on its first field.
    auto *user = root->findChild<FormTextField *>(QStringLiteral("login_user"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), user->lineEdit());

    EXPECT_EQ(settings().userType().value(), QStringLiteral("b2b"));
    // Writes out what the store still holds, so the file read next contains the choice.
    PreferenceStore::flushInstance();
    QFile file(env->preferenceFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json stored = Json::parse(file.readAll().toStdString());
    // The settings are stored as a string that itself holds JSON, hence the second parse.
    EXPECT_EQ(Json::parse(stored["settings"].get<std::string>())["userType"], "b2b");
    EXPECT_EQ(root->navigator()->routeNames(), (QStringList{"/", "login"}));
    EXPECT_EQ(visiblePage(), QStringLiteral("loginPage"));
    // The gate below now shows the login screen too.
    auto *gate = qobject_cast<StartupGate *>(root->findChild<StartupGate *>());
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->route(), GateRoute::login);
}

TEST_F(MainAppTest, ForcedLogoutLeavesLoginAsTheOnlyRoute)
{
    settings().userType().set(QStringLiteral("b2b"));
    odoo().session().set(sessionWithId("s"));
    _get<AppManager>().startupComplete().set(true);
    _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
    start();
    // Puts a second route above the root one, so the check below shows that the whole stack is
    // replaced and not just its top.
    root->navigator()->pushNamed(QStringLiteral("/onboarding"));
    MainApp::showLoginAsOnlyRoute();
    settle();
    EXPECT_EQ(root->navigator()->routeNames(), QStringList{"login"});
    EXPECT_EQ(visiblePage(), QStringLiteral("loginPage"));
    // The only route has no back control.
    for (QWidget *w : root->findChildren<QWidget *>(QStringLiteral("navigatorBack")))
        EXPECT_FALSE(w->isVisible());
}

TEST_F(MainAppTest, ResumeAfterPauseReportsAndResumesUploadsWhenSignedIn)
{
    int resumes = 0;
    MainApp::setResumePendingUploadsHook([&] { ++resumes; });
    start();
    // Before start-up is complete nothing is noted.
    root->applicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_FALSE(root->pauseFlag());

    _get<AppManager>().startupComplete().set(true);
    // The rows share one view, so each has to leave the pause flag clear for the next. In the
    // signed-in row, Suspended reports app_backgrounded and Active then reports app_foregrounded
    // and calls the hook once. Inactive does not count as a pause, so the Active after it reports
    // nothing and resumes nothing, even when signed in.
    const struct {
        const char *what;
        bool loggedIn;
        std::vector<Qt::ApplicationState> states;
        std::vector<QString> events;
        int resumes;
    } cases[] = {
        {"pause and resume, signed out", false, {Qt::ApplicationHidden, Qt::ApplicationActive},
         {"app_backgrounded", "app_foregrounded"}, 0},
        {"pause and resume, signed in", true, {Qt::ApplicationSuspended, Qt::ApplicationActive},
         {"app_backgrounded", "app_foregrounded"}, 1},
        {"inactive then active is no pause", true, {Qt::ApplicationInactive, Qt::ApplicationActive}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Events and the counter are cleared per row, so the expected values are those of the row
        // alone and not running totals.
        env->events.clear();
        resumes = 0;
        odoo().loggedIn().set(c.loggedIn);
        for (Qt::ApplicationState s : c.states)
            root->applicationStateChanged(s);
        EXPECT_EQ(env->eventNames(), c.events);
        EXPECT_EQ(resumes, c.resumes);
        EXPECT_FALSE(root->pauseFlag());
    }
}

} // namespace

namespace {

// The photos an earlier run could not finish saving, and this start could no longer read, are
// named once in a dialog over the home, each with what to do; the dialog is shown again only
// for a later finding.
TEST_F(MainAppTest, ThePhotosToChooseAgainAreNamedOnceOverTheHome)
{
    std::vector<QString> shown;
    // Stands in for a user: it records the dialog's text and answers with a dismissal at once, so
    // the test never waits on an open dialog. It refers to locals of this test and is therefore
    // cleared at the end.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        const auto *text = view->findChild<QLabel *>(QStringLiteral("photosToChooseAgainText"));
        shown.push_back(text ? text->text() : QStringLiteral("<no text>"));
        if (shown.size() == 1)
            saveScreenShot(root.get(), QStringLiteral("photos_to_choose_again"), view);
        return DialogAnswer::dismiss();
    });
    odoo().session().set(sessionWithId("s"));
    settings().userType().set(QStringLiteral("b2b"));
    _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
    _get<AppManager>().startupComplete().set(true);
    start();
    // The last one's record named no photo.
    _get<AppManager>().photosToChooseAgain().set({QStringLiteral("Front view"), QStringLiteral("Side view"), QString()});
    settle();
    ASSERT_EQ(shown.size(), 1u);
    // One dialog covers all three entries, one line each in list order; the empty name becomes "A
    // photo" in place of a quoted name.
    EXPECT_EQ(shown[0], QStringLiteral("The photo \"Front view\" was not saved before the program closed. Please choose it "
                                       "again.\nThe photo \"Side view\" was not saved before the program closed. Please "
                                       "choose it again.\nA photo was not saved before the program closed. Please choose "
                                       "it again."));
    // The list is emptied once the dialog has been answered, so the further settle() finds nothing
    // to show and the count stays at 1.
    EXPECT_TRUE(_get<AppManager>().photosToChooseAgain().value().isEmpty());
    settle();
    EXPECT_EQ(shown.size(), 1u);
    DialogTestHook::clear();
}

} // namespace
