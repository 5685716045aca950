/*
 * Picks the screen the root window shows and swaps it as the application's state changes. MainApp
 * chooses between splash, mandatory update and the application from the managers' observables;
 * inside the application, StartupGate makes a second choice between no connection, onboarding,
 * login and home. A change that can affect the screen schedules one _rebuild, which either
 * replaces the screen or hands new values to the gates already in it. Start-up begins after the
 * first paint and reports back through the same observables. Teardown depends on its order,
 * because the gate reads managers that the destructor drops.
 */
#include "ui/main_app.h"

#include "i18n/supported_locales.h"
#include "logic/activity_tracker.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/startup/desktop_preflight_messages.h"
#include "platform/detached_task.h"
#include "platform/freed_memory.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "ui/modals/photos_to_choose_again_dialog.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/root_navigator.h"
#include "ui/pages/backend_connection_error_page.h"
#include "ui/pages/home/home_scaffold.h"
#include "ui/pages/login_page.h"
#include "ui/pages/mandatory_update_page.h"
#include "ui/pages/onboarding_main_page.h"
#include "ui/pages/splash_page.h"
#include "ui/theme/app_theme.h"
#include "ui/widget_ui_context.h"

#include <QApplication>
#include <QHideEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

Q_LOGGING_CATEGORY(lcMainApp, "qorb.ui.main_app")

namespace {

constexpr int kPoolThreads = 2;
constexpr std::chrono::milliseconds kTrimDelay{2000};

// One hook for the whole program, created on first use, so it can be installed before a MainApp
// exists and outlives each one.
MainApp::ResumeHook &resumeHook()
{
    static MainApp::ResumeHook hook;
    return hook;
}

// A named coroutine taking the context by value keeps it alive in its own frame. A coroutine
// lambda would leave its capture in the closure, which may be gone before the start-up ends.
QCoro::Task<void> runStartupAgain(std::shared_ptr<qorb::UiContext> context)
{
    co_await _get<AppManager>()._runStartup(std::move(context));
}

// The holder must have a layout and `next` must not be null. The old widget goes through
// deleteLater, since the swap may be running inside one of its own signal handlers; it is hidden
// at once so that the two never show together.
void replaceChild(QWidget *holder, QPointer<QWidget> &current, QWidget *next)
{
    if (current) {
        holder->layout()->removeWidget(current);
        current->hide();
        current->deleteLater();
    }
    current = next;
    holder->layout()->addWidget(next);
    next->show();
}

} // namespace

// ---- start gate ----

StartupGate::StartupGate(QString userType, bool backendConnectivityError, QWidget *parent)
    : QWidget(parent), _userType(std::move(userType)), _connectivityError(backendConnectivityError)
{
    setObjectName(QStringLiteral("startupGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _rebuild(true);
}

// The order of the tests matters: a connectivity error wins even over a valid session, and a
// missing user type leads to onboarding even when signed in. A session whose id is empty counts as
// signed out, so a set user type, no error and such a session give login.
GateRoute StartupGate::choose(const QString &userType, bool backendConnectivityError,
                              const std::optional<BackendSession> &session)
{
    if (backendConnectivityError)
        return GateRoute::noConnection;
    if (userType.isEmpty())
        return GateRoute::onboarding;
    if (!session)
        return GateRoute::login;
    if (!session->id.isEmpty())
        return GateRoute::home;
    return GateRoute::login;
}

// The values are stored even while the login form is released; showEvent then builds from the
// latest ones.
void StartupGate::setInputs(QString userType, bool backendConnectivityError)
{
    _userType = std::move(userType);
    _connectivityError = backendConnectivityError;
    _rebuild(false);
}

QWidget *StartupGate::_flavorBanner()
{
    return new HomeScaffold;
}

// A route above the gate (the home pushed after signing in) hides it for good unless that
// route goes: the login form under it, with the typed password and all its widgets, is dropped
// then, and the gate builds the page its inputs call for if it shows again. A gate hidden with
// its window keeps its page.
void StartupGate::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // isVisibleTo(window()) stays true when only the window itself was hidden, and turns false
    // when the gate or a parent below the window was.
    if (_route != GateRoute::login || !_page || isVisibleTo(window()))
        return;
    layout()->removeWidget(_page);
    _page->hide();
    // The form lies between blocks of the home built just before it goes, so its memory stays
    // resident though free: once the home's first answers have landed, the free pages go back.
    connect(_page, &QObject::destroyed, qApp, [] { QTimer::singleShot(kTrimDelay, qApp, &qorb::returnFreedMemory); });
    _page->deleteLater();
    // deleteLater leaves the QPointer set until the event loop runs, so it is cleared here to make
    // page() null immediately.
    _page = nullptr;
    _released = true;
}

void StartupGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_released) {
        // Must be cleared first, because _rebuild returns early while it is set.
        _released = false;
        _rebuild(true);
    }
}

void StartupGate::_rebuild(bool force)
{
    if (_released)
        return; // built when shown again
    qCDebug(lcMainApp).noquote() << "odoo.backendConnectivityError.value =" << _connectivityError;
    const GateRoute route = choose(_userType, _connectivityError, odoo().session().value());
    // The `_page` test covers a page destroyed elsewhere: the QPointer is then null and a new page
    // is built for the same route.
    if (!force && route == _route && _page)
        return;
    _route = route;
    QWidget *page = nullptr;
    switch (route) {
    case GateRoute::noConnection:
        page = new BackendConnectionErrorPage(MainApp::startupRetry(WidgetUiContext::of(this)));
        break;
    case GateRoute::onboarding: page = new OnboardingMainPage; break;
    case GateRoute::login: page = new LoginPage; break;
    case GateRoute::home: page = _flavorBanner(); break;
    }
    replaceChild(this, _page, page);
}

// ---- root view ----

MainApp::MainApp() : MainApp(Options{}) {}

MainApp::MainApp(Options options, QWidget *parent)
    : QWidget(parent), _options(options), _context(std::make_shared<WidgetUiContext>(this))
{
    setObjectName(QStringLiteral("mainApp"));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        // The first frame (the splash's white surface) draws no text: the fonts are loaded
        // after it, by the splash or before the first other screen.
        AppTheme::install(*app, AppTheme::FontLoading::later);
    // Qt's painter splits large fills over the shared pool, which otherwise grows to one
    // thread per core (each with its stack and allocator arena) for the program's lifetime.
    QThreadPool::globalInstance()->setMaxThreadCount(kPoolThreads);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    AppManager &app = _get<AppManager>();
    // The new value is ignored, as _rebuild reads all its inputs again; the generic parameter lets
    // one lambda serve observables of different types.
    auto changed = [this](const auto &) { _scheduleRebuild(); };
    _subscriptions.push_back(app.startupComplete().listen(changed));
    _subscriptions.push_back(app.updateStatus().listen(changed));
    _subscriptions.push_back(settings().userType().listen(changed));
    _subscriptions.push_back(odoo().backendConnectivityError().listen(changed));
    // Said once, over whatever screen is shown when the start finds them.
    _subscriptions.push_back(app.photosToChooseAgain().listen([this](const QStringList &titles) {
        // An empty list opens nothing, so the reset below cannot bring the dialog up a second
        // time.
        if (titles.isEmpty())
            return;
        qorb::runDetached(showPhotosToChooseAgain(QPointer<QWidget>(this), titles), QStringLiteral("photos to choose again"));
        // Queued, so the list is emptied after this notification returns and not while it is being
        // delivered.
        QMetaObject::invokeMethod(this, [] { _get<AppManager>().photosToChooseAgain().set({}); }, Qt::QueuedConnection);
    }));

    // A forced logout leaves the login screen as the only route.
    OdooManager::setLoginRouteHandler([] { showLoginAsOnlyRoute(); });

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &MainApp::applicationStateChanged);
    _rebuild();
}

MainApp::~MainApp()
{
    // The static handler and navigator are cleared before the widgets go, so neither leads to a
    // dying screen.
    OdooManager::setLoginRouteHandler({});
    RootNavigator::set(nullptr);
    _subscriptions.clear();
    // Deleted by hand while the managers still exist; left to the QWidget destructor, the screen
    // would go after them.
    delete _current.data();
    // Dropping the root view drops every manager; their last settings reach the disk before exit.
    qorb::ServiceLocator::instance().reset();
    PreferenceStore::flushInstance();
}

// Does nothing when no navigator is registered, as on the splash or the mandatory-update screen.
// The predicate rejects every route, so none is kept under the login page.
void MainApp::showLoginAsOnlyRoute()
{
    if (Navigator *navigator = RootNavigator::current())
        navigator->pushAndRemoveUntil(new LoginPage, QStringLiteral("login"), {},
                                      [](const QString &) { return false; });
}

void MainApp::setResumePendingUploadsHook(ResumeHook hook)
{
    resumeHook() = std::move(hook);
}

std::function<QCoro::Task<void>()> MainApp::startupRetry(std::shared_ptr<qorb::UiContext> context)
{
    return [context] { return runStartupAgain(context); };
}

// A pending update check holds the splash only while the backend is reachable. Once start-up is
// complete, pending with a connectivity error gives the application, whose gate then shows the
// no-connection page; a critical update wins over that error.
MainApp::Screen MainApp::chooseScreen(bool startupComplete, UpdateCheckStatus status, bool backendConnectivityError)
{
    if (!startupComplete || (status == UpdateCheckStatus::pending && !backendConnectivityError))
        return Screen::splash;
    if (status == UpdateCheckStatus::criticalUpdateRequired)
        return Screen::mandatoryUpdate;
    return Screen::application;
}

RouteTable MainApp::routes()
{
    return AppRoutes::table();
}

Navigator *MainApp::navigator() const
{
    return _screen == Screen::application ? qobject_cast<Navigator *>(_current.data()) : nullptr;
}

// Several changes in one turn of the event loop, such as start-up completing and the update status
// arriving, cause a single rebuild with the final values.
void MainApp::_scheduleRebuild()
{
    if (_rebuildScheduled)
        return;
    _rebuildScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change made during it schedules another one.
        _rebuildScheduled = false;
        _rebuild();
    });
}

QWidget *MainApp::_buildScreen(Screen screen)
{
    AppManager &app = _get<AppManager>();
    if (screen != Screen::splash)
        AppTheme::loadFonts();
    switch (screen) {
    case Screen::splash: {
        const QString locale = qorb::localeCode(qorb::Translations::instance().currentLocale());
        return new SplashPage(app.startupError(), startupRetry(_context),
                              DesktopPreflightMessages::forLocale(locale).retryLabel);
    }
    case Screen::mandatoryUpdate: return new MandatoryUpdatePage;
    case Screen::application: {
        auto *navigator = new Navigator(routes());
        navigator->setHome(
            new StartupGate(settings().userType().value(), odoo().backendConnectivityError().value()));
        // Registered after the gate and its first page are built, so their constructors cannot
        // reach this navigator through RootNavigator.
        RootNavigator::set(navigator);
        return navigator;
    }
    }
    return nullptr;
}

void MainApp::_rebuild()
{
    AppManager &app = _get<AppManager>();
    const Screen next = chooseScreen(app.startupComplete().value(), app.updateStatus().value(),
                                     odoo().backendConnectivityError().value());
    // `_screen` starts as splash, so `_hasScreen` is what tells a splash already built from none
    // at all.
    if (_hasScreen && next == _screen) {
        if (Navigator *nav = navigator()) {
            const QString userType = settings().userType().value();
            const bool connectivityError = odoo().backendConnectivityError().value();
            for (StartupGate *gate : nav->findChildren<StartupGate *>())
                gate->setInputs(userType, connectivityError);
        }
        return;
    }
    // The old navigator lives on until its deferred deletion, so it is unregistered first to keep
    // new routes off it.
    if (_screen == Screen::application)
        RootNavigator::set(nullptr);
    _hasScreen = true;
    _screen = next;
    replaceChild(this, _current, _buildScreen(next));
}

void MainApp::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (_firstFrame)
        return;
    _firstFrame = true;
    // Deferred until the paint event has returned, so start-up work does not delay the first
    // frame.
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
}

void MainApp::_afterFirstFrame()
{
    emit firstFramePainted();
    if (_options.bootstrap)
        qorb::runDetached(_get<AppManager>().bootstrap(_context), QStringLiteral("start-up"));
}

// Transitions before start-up completes are ignored. Suspended followed by hidden counts as one
// pause, and the inactive state changes nothing: hidden, inactive, active gives one background and
// one foreground event, while inactive then active alone gives none.
void MainApp::applicationStateChanged(Qt::ApplicationState state)
{
    if (!_get<AppManager>().startupComplete().value())
        return;
    if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden) {
        if (_paused)
            return;
        _paused = true;
        activityTracker().trackEvent(QStringLiteral("app_backgrounded"));
        return;
    }
    if (state == Qt::ApplicationActive && _paused) {
        _paused = false;
        activityTracker().trackEvent(QStringLiteral("app_foregrounded"));
        // Checked on return rather than at the pause, so a session that ended in between resumes
        // no uploads.
        if (odoo().loggedIn().value()) {
            if (resumeHook())
                resumeHook()();
            else
                qCDebug(lcMainApp) << "No resume of pending uploads installed";
        }
    }
}
