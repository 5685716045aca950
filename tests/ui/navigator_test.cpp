/*
 * Exercises the navigator's route stack: pushing, popping, replacing and removing routes, leaving
 * a page by Esc or the back control, and awaiting a route's result. Pages are plain labels named
 * after their route, and the stack is read back as a list of names from bottom to top. The fixture
 * shows and activates a real window because the keyboard cases depend on focus. Table-driven tests
 * call SetUp() again for each row, which replaces the navigator and so gives the row a fresh
 * stack.
 */
#include "ui/navigation/navigator.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QWidget *page(const QString &name)
{
    auto *label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RouteTable routes;
        // The page takes its name from the settings passed at push time, so one builder body
        // serves the three routes.
        for (const QString &name : {QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("/b")})
            routes.insert(name, [](const RouteSettings &s) { return page(s.name); });
        nav = std::make_unique<Navigator>(routes);
        nav->resize(800, 600);
        nav->setHome(page(QStringLiteral("home")));
        nav->show();
        // Without an active window QApplication::focusWidget() may be null, and the Esc tests
        // would have nowhere to send their key.
        QApplication::setActiveWindow(nav.get());
    }
    std::unique_ptr<Navigator> nav;
};

TEST_F(NavigatorTest, StackOperationsKeepNamesInOrder)
{
    struct Case {
        const char *what;
        std::function<void(Navigator &)> act;
        QStringList expected;
    };
    const auto keepRoot = [](const QString &n) { return n == QLatin1String("/"); };
    const Case cases[] = {
        {"push named", [](Navigator &n) { n.pushNamed("/a"); }, {"/", "/a"}},
        {"push then pop", [](Navigator &n) { n.pushNamed("/a"); n.pop(); }, {"/"}},
        {"home is never popped", [](Navigator &n) { EXPECT_FALSE(n.pop()); }, {"/"}},
        {"unknown name pushes nothing", [](Navigator &n) { EXPECT_FALSE(n.pushNamed("/nope")); }, {"/"}},
        {"replace top", [](Navigator &n) { n.pushNamed("/a"); n.replace(page("x"), "/b"); }, {"/", "/b"}},
        {"push and remove until first /",
         [keepRoot](Navigator &n) {
             // Before the last call the stack is "/", "/a", "/", "/b". Two entries are expected
             // after it: one old "/" that is kept and the new one on top.
             n.pushNamed("/a");
             n.pushNamed("/");
             n.pushNamed("/b");
             n.pushNamedAndRemoveUntil("/", {}, keepRoot);
         },
         {"/", "/"}},
        {"remove all leaves only the new route",
         [](Navigator &n) {
             n.pushNamed("/a");
             // The predicate matches no name, so even the home goes and "login" becomes the whole
             // stack.
             n.pushAndRemoveUntil(page("login"), "login", {}, [](const QString &) { return false; });
         },
         {"login"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.act(*nav);
        EXPECT_EQ(nav->routeNames(), c.expected);
        EXPECT_EQ(nav->currentRouteName(), c.expected.last());
    }
}

TEST_F(NavigatorTest, ArgumentsReachThePage)
{
    nav->pushNamed(QStringLiteral("/a"), 42);
    const RouteSettings *settings = Navigator::routeOf(nav->currentPage());
    // Asserted rather than expected, since the lines below dereference the pointer.
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->name, QStringLiteral("/a"));
    EXPECT_EQ(settings->arguments.toInt(), 42);
}

TEST_F(NavigatorTest, EscapeAndBackControlLeaveAPushedPage)
{
    nav->pushNamed(QStringLiteral("/a"));
    nav->pushNamed(QStringLiteral("/b"));
    // Lets pending events run, so the focus has reached the new top page before it is read.
    QCoreApplication::processEvents();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_EQ(nav->currentRouteName(), QStringLiteral("/a"));

    // Covered pages may keep a back button of their own, so just the visible ones are counted;
    // there must be exactly one, on "/a".
    QList<QPushButton *> backs;
    for (QPushButton *b : nav->findChildren<QPushButton *>(QStringLiteral("navigatorBack"))) {
        if (b->isVisible())
            backs << b;
    }
    ASSERT_EQ(backs.size(), 1);
    EXPECT_FALSE(backs.first()->accessibleName().isEmpty());
    QTest::mouseClick(backs.first(), Qt::LeftButton);
    EXPECT_EQ(nav->routeNames(), QStringList{"/"});

    // Esc on the home does nothing.
    QCoreApplication::processEvents();
    // The focus may be null here, as the page that held it has just been closed.
    if (QWidget *w = QApplication::focusWidget())
        QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(nav->routeNames(), QStringList{"/"});
}

TEST_F(NavigatorTest, AwaitedRouteEndsWithItsResult)
{
    const auto escape = [](Navigator &) {
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };
    struct Case {
        const char *what;
        std::function<void(Navigator &)> end;
        std::optional<QVariant> expected;
        QStringList routesAfter;
    };
    // An empty optional means that the route ended without a value, which differs from a QVariant
    // handed to pop().
    const Case cases[] = {
        {"pop with a value", [](Navigator &n) { n.pop(QVariant(7)); }, QVariant(7), {"/"}},
        {"plain pop", [](Navigator &n) { n.pop(); }, std::nullopt, {"/"}},
        {"Esc", escape, std::nullopt, {"/"}},
        {"replaced", [](Navigator &n) { n.replace(page("x"), "/b"); }, std::nullopt, {"/", "/b"}},
        {"removed by push and remove until",
         [](Navigator &n) { n.pushNamedAndRemoveUntil("/b", {}, [](const QString &name) { return name == "/"; }); },
         std::nullopt, {"/", "/b"}},
        {"a route above it pops with a value", [](Navigator &n) {
             // The stack is "/", "/a", "/b": the first pop ends "/b" with 1, which must not reach
             // the waiter on "/a"; the second ends "/a" with 2.
             n.pushNamed("/b");
             n.pop(QVariant(1));
             n.pop(QVariant(2));
         }, QVariant(2), {"/"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The push happens at the call, before the task is awaited, so the row can act on the open
        // route at once.
        QCoro::Task<std::optional<QVariant>> task = nav->pushNamedAndAwait(QStringLiteral("/a"));
        ASSERT_EQ(nav->currentRouteName(), QStringLiteral("/a"));
        c.end(*nav);
        EXPECT_EQ(waitTask(std::move(task), 5000), c.expected);
        EXPECT_EQ(nav->routeNames(), c.routesAfter);
    }
}

TEST_F(NavigatorTest, AwaitedRouteEndsWhenItCannotOpenOrTheNavigatorGoes)
{
    // A name without a route must still finish the task, or the caller would wait for a page that
    // was not opened.
    EXPECT_EQ(waitTask(nav->pushNamedAndAwait(QStringLiteral("/nope")), 5000), std::nullopt);
    EXPECT_EQ(nav->routeNames(), QStringList{"/"});

    QCoro::Task<std::optional<QVariant>> task = nav->pushAndAwait(page(QStringLiteral("p")), QStringLiteral("/p"));
    // Destroys the navigator while the route is still awaited; the pending task has to end with no
    // value instead of hanging.
    nav.reset();
    EXPECT_EQ(waitTask(std::move(task), 5000), std::nullopt);
}

// A start gate pushed above other routes (a sign-in from onboarding) is still a root
// page: no back control, and Esc keeps the stack.
TEST_F(NavigatorTest, RootRouteOnTopHasNoWayBack)
{
    const auto keepRoot = [](const QString &n) { return n == QLatin1String("/"); };
    const struct {
        const char *what;
        std::function<void(Navigator &)> act;
        QStringList expected;
    } cases[] = {
        {"pushed above the home", [](Navigator &n) { n.pushNamed("/"); }, {"/", "/"}},
        {"sign-in from a pushed page",
         [keepRoot](Navigator &n) {
             // The stack goes from "/", "login" to "/", "/": the login page is removed and the new
             // root lies on the kept home.
             n.push(page("login"), "login");
             n.pushNamedAndRemoveUntil("/", {}, keepRoot);
         },
         {"/", "/"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.act(*nav);
        QCoreApplication::processEvents();
        for (QPushButton *b : nav->findChildren<QPushButton *>(QStringLiteral("navigatorBack")))
            EXPECT_FALSE(b->isVisible());
        QWidget *focus = QApplication::focusWidget();
        // With no focused widget the key goes to the navigator itself, so the row still tests Esc.
        QTest::keyClick(focus ? focus : nav.get(), Qt::Key_Escape);
        EXPECT_EQ(nav->routeNames(), c.expected);
    }
}

} // namespace
