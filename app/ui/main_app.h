#pragma once

#include "logic/app_manager.h"
#include "platform/observable.h"
#include "ui/navigation/navigator.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "logic/session/backend_session.h"

// What the start gate shows.
enum class GateRoute { noConnection, onboarding, login, home };

// The first route of the application proper: no-connection page, onboarding, login or home,
// from the user type, the connectivity flag and the session read when it is built.
class StartupGate : public QWidget {
    Q_OBJECT
public:
    StartupGate(QString userType, bool backendConnectivityError, QWidget *parent = nullptr);

    static GateRoute choose(const QString &userType, bool backendConnectivityError,
                            const std::optional<BackendSession> &session);
    // Rebuilds with new values; a page of the same kind is kept (with what was typed in it).
    void setInputs(QString userType, bool backendConnectivityError);
    GateRoute route() const { return _route; }
    QWidget *page() const { return _page; }

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _rebuild(bool force);
    QWidget *_flavorBanner();

    QString _userType;
    bool _connectivityError;
    GateRoute _route = GateRoute::login;
    QPointer<QWidget> _page;
    // The login form was dropped while another route covered the gate.
    bool _released = false;
};

// The root view: the splash while start-up runs, the mandatory-update screen, or the
// application proper (a navigator whose first route is the start gate).
class MainApp : public QWidget {
    Q_OBJECT
public:
    enum class Screen { splash, mandatoryUpdate, application };

    struct Options {
        // Runs the start-up after the first frame (tests drive the observables themselves).
        bool bootstrap = true;
    };

    MainApp();
    explicit MainApp(Options options, QWidget *parent = nullptr);
    ~MainApp() override;

    static Screen chooseScreen(bool startupComplete, UpdateCheckStatus status, bool backendConnectivityError);
    // The root view's named routes (AppRoutes::table()).
    static RouteTable routes();
    // The retry action of the splash and the no-connection page: start-up again.
    static std::function<QCoro::Task<void>()> startupRetry(std::shared_ptr<qorb::UiContext> context);

    Screen screen() const { return _screen; }
    QWidget *currentScreen() const { return _current; }
    Navigator *navigator() const;
    std::shared_ptr<qorb::UiContext> context() const { return _context; }
    bool pauseFlag() const { return _paused; }

    // Resume of pending order-process uploads after a pause (the upload manager installs it).
    using ResumeHook = std::function<void()>;
    static void setResumePendingUploadsHook(ResumeHook hook);

    // What a forced logout does: the login screen becomes the only route.
    static void showLoginAsOnlyRoute();

    // Lifecycle transitions (from the application state).
    void applicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    // The first frame of the root view has been painted.
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _scheduleRebuild();
    void _rebuild();
    QWidget *_buildScreen(Screen screen);
    void _afterFirstFrame();

    Options _options;
    std::shared_ptr<qorb::UiContext> _context;
    std::vector<qorb::Subscription> _subscriptions;
    QPointer<QWidget> _current;
    Screen _screen = Screen::splash;
    bool _hasScreen = false;
    bool _rebuildScheduled = false;
    bool _firstFrame = false;
    bool _paused = false;
};
