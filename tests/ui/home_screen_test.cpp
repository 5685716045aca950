/*
 * Runs the whole application window against a shared development server and checks its home: the
 * sections, the drawer, the banner, signing out, switching language and what is shown on coming
 * back from other pages. The fixture resets the server and builds a new environment before a test;
 * the test then signs in, calls start() to build the window and waits for the home's content
 * before touching it. Page builders, the link opener, the dialog hook, the translations and the
 * flavour are shared by the process, so changes to them are undone in the test or in the
 * tear-down. The last test needs no window and checks language labels alone.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"
#include "ui/focus_drawing.h"

#include "flavors/flavor.h"
#include "i18n/supported_locales.h"
#include "i18n/translation_start.h"
#include "logic/app_manager.h"
#include "logic/device/firebase_manager.h"
#include "logic/home/home_data_requests.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/translations.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "ui/forms/form.h"
#include "ui/main_app.h"
#include "ui/modals/open_dialog.h"
#include "ui/pages/order_wizard/order_done_page.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/retakes/retake_wizard.h"
#include "ui/widgets/home/pending_actions_widget.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/catalogue/category_page.h"
#include "ui/pages/catalogue/product_page.h"
#include "ui/pages/catalogue/products_page.h"
#include "ui/pages/home/home_scaffold.h"
#include "ui/pages/home/settings_drawer.h"
#include "ui/pages/orders/orders_page.h"
#include "ui/widgets/home/card_order_summary_widget.h"
#include "ui/widgets/home/clinic_select_widget.h"
#include "ui/widgets/home/grid_collections_widget.h"
#include "ui/widgets/home/home_header_banner.h"
#include "ui/widgets/home/orders_horizontal_cards_widget.h"
#include "ui/widgets/home/pending_actions_vertical_widget.h"
#include "ui/modals/open_dialog.h"
#include "ui/screen_shot.h"
#include "ui/widgets/step_press_gate.h"
#include "ui/widgets/url_launcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// Runs what is already queued, in four rounds because handling one event often posts the next. It
// waits for no timer and no network answer: a test that depends on one polls with waitUntil() or
// waits a fixed time first.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        // Qt holds back deleteLater() when processEvents() is called outside a running event loop,
        // so these deletions are sent by hand. Without this, replaced widgets would stay in the
        // tree and findChildren() would still return them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The signed-in home in the root view, against the devserver's demo data.
class HomeScreenTest : public ::testing::Test {
protected:
    // The server outlives the test, so orders written by an earlier one must be undone before the
    // environment starts and can ask for data.
    void SetUp() override
    {
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
    }
    // The builders and the opener go first: their lambdas may hold references to locals of a test
    // body that has already returned, and the wait below runs the event loop, which could still
    // call them.
    void TearDown() override
    {
        PageLinks::resetBuilders();
        UrlLauncher::setOpenerForTesting({});
        // Let answers still on their way land before the managers go.
        QTest::qWait(500);
        // The window goes before the environment, the reverse of how they were made, since its
        // widgets use the managers until they are destroyed.
        root.reset();
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    // Sets the user type before the login, so that the home built later by start() finds both in
    // place. login() takes the password before the login name. A failed ASSERT here returns from
    // this helper only; the test that called it goes on.
    void signIn(const QString &login, const QString &password, const QString &userType = QStringLiteral("b2b"))
    {
        settings().userType().set(userType);
        ASSERT_TRUE(waitTask(odoo().login(nullptr, password, login)));
    }

    // Builds the window and returns its home, or null if none came up. It must follow signIn().
    // The request log is cleared after the login and before the window exists, so homeCalls() then
    // holds what was sent from here on. The default width of 1280 gives the wide layout, while the
    // tests of the narrow one use 560.
    HomeScaffold *start(int width = 1280)
    {
        // The window is made with bootstrap off, so the results of the start-up are set by hand,
        // before the window reads them.
        _get<AppManager>().startupComplete().set(true);
        _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
        server().clearLog();
        root = std::make_unique<MainApp>(MainApp::Options{.bootstrap = false});
        root->resize(width, 720);
        root->show();
        settle();
        return home();
    }

    // Prefers the visible home, because more than one can be in the tree, for example after a
    // second sign-in. If none is visible the last one found is returned, and with no home at all
    // the result is null.
    HomeScaffold *home() const
    {
        auto homes = root->findChildren<HomeScaffold *>();
        for (auto *h : homes)
            if (h->isVisible())
                return h;
        return homes.isEmpty() ? nullptr : homes.last();
    }

    // Waits until the home shows its categories and order cards.
    void waitForHome()
    {
        // The home and its sections are looked up again at each poll, so one that is missing or
        // replaced meanwhile does no harm. The cards must reach the state `cards`: a user without
        // orders would run into the time limit here, which is why the second user of the logout
        // test is awaited differently.
        ASSERT_TRUE(waitUntil([this] {
            HomeScaffold *h = home();
            auto *cards = h ? h->findChild<OrdersHorizontalCardsWidget *>() : nullptr;
            auto *grid = h ? h->findChild<GridCollectionsWidget *>() : nullptr;
            return cards && cards->state() == OrdersHorizontalCardsWidget::State::cards && grid && grid->hasContent();
        }));
        // A fixed time, since nothing is polled for these. A test that relies on a count still
        // waits for that count itself.
        QTest::qWait(400); // counts and pictures
        settle();
    }

    // Returns the params of the model calls logged since the last clearLog(), in the order of the
    // log. They are not filtered by sender: a call made by the test itself would be among them, so
    // clear the log just before the part that is measured.
    std::vector<Json> homeCalls()
    {
        std::vector<Json> out;
        for (const Json &entry : server().requestsTo(QStringLiteral("/web/dataset/call_kw")))
            out.push_back(entry["json"]["params"]);
        return out;
    }

    // Declared before the window: members are destroyed in reverse order, so the window goes first
    // even where TearDown() has not reset it.
    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<MainApp> root;
};

// Saves four pictures for people to look at: the wide home, the expanded panel, the open drawer
// and the narrow home. Nothing compares them with earlier ones; the test fails if the home does
// not come up or a picture cannot be saved.
TEST_F(HomeScreenTest, Screenshots)
{
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    // One of the recent orders cancelled, to show the ribbon.
    waitTask(OdooModelCall::run(
        OdooModelCall::params("sale.order", "write", Json::array({Json::array({7}), Json{{"state", "cancel"}}})),
        std::nullopt));
    // Started after the write above, so the first load of the home already holds the cancelled
    // order.
    HomeScaffold *scaffold = start();
    ASSERT_NE(scaffold, nullptr);
    waitForHome();
    EXPECT_TRUE(root->grab().save(folder + QStringLiteral("/home.png")));

    scaffold->findChild<PendingActionsVerticalWidget *>()->setExpanded(true);
    // Gives the panel time to finish opening, as grab() paints whatever state the widgets are in
    // at that moment.
    QTest::qWait(350);
    EXPECT_TRUE(root->grab().save(folder + QStringLiteral("/home_panel_expanded.png")));

    scaffold->openDrawer();
    QTest::qWait(350);
    EXPECT_TRUE(root->grab().save(folder + QStringLiteral("/home_drawer.png")));
    scaffold->closeDrawer();

    root->resize(560, 720);
    QTest::qWait(300);
    settle();
    // The narrow width changes the layout, so the content is awaited again, with the sections
    // looked up anew.
    waitForHome();
    EXPECT_TRUE(root->grab().save(folder + QStringLiteral("/home_compact.png")));
}

// Compares the wide layout with the fixed demo data, then follows one pending action to the order
// list it opens.
TEST_F(HomeScreenTest, ExpandedHomeShowsDemoDataAndPendingCounts)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    ASSERT_NE(scaffold, nullptr);
    waitForHome();

    auto *header = scaffold->header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->height(), 180) << "large window class";
    EXPECT_FALSE(header->isTappable()) << "no header configuration";

    auto *grid = scaffold->findChild<GridCollectionsWidget *>();
    EXPECT_EQ(grid->tiles().size(), 3);
    const auto cards = scaffold->findChildren<CardOrderSummaryWidget *>();
    EXPECT_EQ(cards.size(), 5);
    // The card's widget includes the gap to the next card: 310 for the card itself plus
    // kRightMargin.
    EXPECT_EQ(cards.first()->width(), 310 + CardOrderSummaryWidget::kRightMargin);

    auto *panel = scaffold->findChild<PendingActionsVerticalWidget *>();
    ASSERT_NE(panel, nullptr);
    // The pending counts come from their own answers and can arrive after the cards, so they are
    // awaited here. The order of the items is fixed: retakes, mockups, then PO Confirm. A count
    // shows in the tool tip, as in "Retake (1)", and an item without one has its bare name.
    ASSERT_TRUE(waitUntil([&] { return panel->items().size() == 3 && panel->items()[0]->hasAction(); }));
    const auto items = panel->items();
    EXPECT_TRUE(items[0]->hasAction()) << "one order waits for a retake";
    EXPECT_EQ(items[0]->toolTip(), QStringLiteral("Retake (1)"));
    EXPECT_TRUE(items[1]->hasAction()) << "one mockup sent";
    EXPECT_FALSE(items[2]->hasAction()) << "PO Confirm is never enabled";
    EXPECT_EQ(items[2]->toolTip(), QStringLiteral("PO Confirm"));

    // Tapping Mockups opens the order list filtered on mockup_sent.
    std::optional<Json> opened;
    // A plain widget takes the place of the order list, so the navigator still pushes its route
    // but no orders are loaded. `opened` stays empty if the builder is not called, and also if it
    // is called without a filter, so the check below covers both.
    PageLinks::builders().orders = [&](std::optional<Json> domain) {
        opened = domain;
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("ordersPage"));
        return page;
    };
    QTest::mouseClick(items[1], Qt::LeftButton);
    ASSERT_TRUE(opened.has_value());
    // dump() writes compact JSON, so the comparison covers the whole filter: one condition and
    // nothing besides.
    EXPECT_EQ(opened->dump(), R"([["qorb_state","=","mockup_sent"]])");
    EXPECT_EQ(root->navigator()->currentRouteName(), QStringLiteral("orders_list"));
}

// Every control Tab reaches on the home wears the ring.
TEST_F(HomeScreenTest, EveryTabStopWearsTheRing)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    ASSERT_NE(start(), nullptr);
    waitForHome();
    // Qt gives the keyboard focus to widgets of the active window, so the window is made active
    // before Tab is followed through it.
    QApplication::setActiveWindow(root.get());
    const std::vector<TabStop> stops = tabStops(root.get());
    // Without a lower bound, a walk that found no stops would pass, as the loop below would have
    // nothing to check.
    EXPECT_GE(stops.size(), 5u);
    for (const TabStop &stop : stops)
        EXPECT_TRUE(stop.ringed) << stop.describe();
}

// The user type is the only difference from the other sign-ins: with "particular" the home asks
// the backend for nothing and shows the clinic finder in place of the categories.
TEST_F(HomeScreenTest, OtherUserTypeSendsNoHomeRequestAndGetsTheClinicFinder)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"), QStringLiteral("particular"));
    orderManager().lastOrdersLoaded().set(false);
    HomeScaffold *scaffold = start(560);
    ASSERT_NE(scaffold, nullptr);
    // There is no event to wait for when nothing should be sent, so a wrong request is given time
    // to reach the log.
    QTest::qWait(600);
    settle();
    EXPECT_TRUE(homeCalls().empty());
    auto *finder = scaffold->findChild<ClinicSelectWidget *>();
    ASSERT_NE(finder, nullptr);
    EXPECT_TRUE(finder->isVisible());
    // The grid must not exist at all; one that was built but hidden would be found here.
    EXPECT_EQ(scaffold->findChild<GridCollectionsWidget *>(), nullptr);
    QTest::mouseClick(finder->nearbyButton(), Qt::LeftButton);
    QTest::mouseClick(finder->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(homeCalls().empty());
}

// Walks through one session's end and the next one's start, to show that nothing of the first
// user's home is left for the second.
TEST_F(HomeScreenTest, LogoutFromTheDrawerEndsAtLoginAndAnotherUserGetsTheirHome)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();

    // Each entry closes the drawer: it is opened again for the next.
    const auto choose = [&](const char *entry) {
        scaffold->openDrawer();
        settle();
        ASSERT_NE(scaffold->drawer(), nullptr);
        QTest::mouseClick(scaffold->drawer()->tile(QString::fromLatin1(entry)), Qt::LeftButton);
    };
    // A route that does not exist yet is not pushed and nothing breaks.
    PageLinks::builders().products = nullptr;
    choose("Products");
    // The depth counts the home itself: 1 means that nothing lies on top of it, and a pushed page
    // would make it 2.
    EXPECT_EQ(root->navigator()->depth(), 1);
    // The returns entry opens the return list.
    choose("Returns (RMA)");
    EXPECT_EQ(root->navigator()->currentRouteName(), QStringLiteral("/returns"));
    // The list is closed again because the next entry is chosen from the home's drawer, which
    // would otherwise lie beneath it.
    root->navigator()->pop();
    settle();

    choose("Logout");
    // Logging out needs an answer from the server, so the route changes some time after the click.
    ASSERT_TRUE(waitUntil([this] { return root->navigator()->currentRouteName() == QLatin1String("/login"); }));
    settle();
    // The login page must be the whole stack. A home left under it could be reached by going back,
    // with the first user's data.
    EXPECT_EQ(root->navigator()->routeNames(), QStringList{QStringLiteral("/login")});
    EXPECT_FALSE(odoo().loggedIn().value());

    // The second user signs in; the gate route shows their home with their orders.
    server().clearLog();
    ASSERT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo2"), QStringLiteral("clinic2@qorb.example"))));
    // This login goes through the manager and not through the login page, so the test pushes the
    // route itself.
    root->navigator()->pushNamed(QStringLiteral("/"));
    settle();
    HomeScaffold *second = home();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, scaffold);
    EXPECT_EQ(second->identity().userId, 7);
    ASSERT_TRUE(waitUntil([&] {
        auto *cards = second->findChild<OrdersHorizontalCardsWidget *>();
        // Unlike waitForHome(), this accepts any state but loading: how many orders the second
        // user has does not matter here.
        return cards && cards->state() != OrdersHorizontalCardsWidget::State::loading
               && second->findChild<GridCollectionsWidget *>()->hasContent();
    }));
    // The new home asked again, in the second user's language.
    QStringList tiles;
    for (auto *tile : second->findChild<GridCollectionsWidget *>()->tiles())
        tiles << tile->category().name;
    EXPECT_TRUE(tiles.contains(QStringLiteral("Fundas"))) << tiles.join(QLatin1Char(',')).toStdString();
    int lastOrderRequests = 0;
    for (const Json &c : homeCalls()) {
        // value() returns an empty string for calls that give no order, so they are passed over.
        // The sort order picks out the request for the last orders. It must come exactly once: a
        // second would mean that the new home loads twice or that the first user's home still asks
        // as well.
        if (c["kwargs"].value("order", std::string()) == "date_order desc") {
            ++lastOrderRequests;
            EXPECT_EQ(c["kwargs"]["context"].dump(), R"({"lang":"es_ES"})");
        }
    }
    EXPECT_EQ(lastOrderRequests, 1);
}

// The home's, the drawer's and the header banner's entries open their screens; Esc leaves each.
TEST_F(HomeScreenTest, EntriesOpenTheCatalogueAndOrderScreensAndEscLeavesThem)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    Navigator *navigator = root->navigator();
    // Opens the drawer for each choice, since choosing an entry closes it. The tile is looked up
    // after settle(), once the open drawer has been laid out.
    const auto fromDrawer = [&](const char *tile) {
        scaffold->openDrawer();
        settle();
        QTest::mouseClick(scaffold->drawer()->tile(QString::fromLatin1(tile)), Qt::LeftButton);
    };
    // Puts the configuration straight into the observed value, as if it had just arrived, and
    // settle() lets the header build its banner from it. A banner can be in the tree without being
    // shown, so a visible one is picked to receive the click.
    const auto fromBanner = [&](const char *action) {
        firebase().homeHeaderBanner().set(HomeHeaderBannerConfig{std::nullopt, Json::parse(action)});
        settle();
        HomeHeaderBanner *banner = nullptr;
        for (auto *b : scaffold->findChildren<HomeHeaderBanner *>())
            if (b->isVisible())
                banner = b;
        ASSERT_NE(banner, nullptr);
        QTest::mouseClick(banner, Qt::LeftButton);
    };
    // Each row pairs a way to open a screen with a check of the page's class. The lambdas look
    // their widgets up when they run, as the home may have rebuilt its sections since the row
    // before.
    const struct {
        const char *entry;
        std::function<void()> open;
        std::function<bool(QWidget *)> isScreen;
    } entries[] = {
        {"last orders' view all",
         [&] { QTest::mouseClick(scaffold->findChild<QPushButton *>(QStringLiteral("lastOrdersViewAll")), Qt::LeftButton); },
         [](QWidget *w) { return qobject_cast<OrdersPage *>(w) != nullptr; }},
        {"category tile",
         [&] { QTest::mouseClick(scaffold->findChild<GridCollectionsWidget *>()->tiles().first(), Qt::LeftButton); },
         [](QWidget *w) { return qobject_cast<CategoryPage *>(w) != nullptr; }},
        {"drawer's orders", [&] { fromDrawer("My Orders"); },
         [](QWidget *w) { return qobject_cast<OrdersPage *>(w) != nullptr; }},
        {"drawer's products", [&] { fromDrawer("Products"); },
         [](QWidget *w) { return qobject_cast<ProductsPage *>(w) != nullptr; }},
        {"banner's product", [&] { fromBanner(R"({"type":"internal","view":"product_detail","params":{"id":1}})"); },
         [](QWidget *w) { return qobject_cast<ProductPage *>(w) != nullptr; }},
        {"banner's category", [&] { fromBanner(R"({"type":"internal","view":"product_category","params":{"id":4}})"); },
         [](QWidget *w) { return qobject_cast<CategoryPage *>(w) != nullptr; }},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(e.entry);
        e.open();
        // Both conditions are needed: the depth tells that one page was pushed, and the class
        // tells that it is the right one.
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2 && e.isScreen(navigator->currentPage()); }));
        QTest::qWait(200);
        // A real key press goes to the focused widget and climbs to its parents if it is not
        // handled. With nothing focused, it is sent to the page itself.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : navigator->currentPage(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(navigator->depth(), 1);
    }
}

// A double click on the dim beside the open drawer closes it with its first click; the second
// lands on the home beneath and opens nothing until the double-click time has passed.
TEST_F(HomeScreenTest, TheSecondClickThatClosesTheDrawerLeavesTheHomeBeneath)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    Navigator *navigator = root->navigator();
    // Both targets must lie beside the drawer and not under it, hence the last tile and not the
    // first. The geometry check below guards this if the layout changes.
    const struct {
        const char *beneath;
        std::function<QWidget *()> target;
    } cases[] = {
        {"last orders' view all", [&] { return scaffold->findChild<QPushButton *>(QStringLiteral("lastOrdersViewAll")); }},
        {"category tile", [&] { return static_cast<QWidget *>(scaffold->findChild<GridCollectionsWidget *>()->tiles().last()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.beneath);
        QWidget *target = c.target();
        ASSERT_NE(target, nullptr);
        scaffold->openDrawer();
        QTest::qWait(StepPressGate::wait()); // the drawer has slid in and is read
        settle();
        // The point is kept in the window's coordinates and mapped into whichever widget receives
        // the event, so both clicks land on the same spot of the screen while the widget under it
        // changes.
        const QPoint at = target->mapTo(root.get(), target->rect().center());
        ASSERT_FALSE(scaffold->drawer()->geometry().contains(scaffold->mapFrom(root.get(), at)));
        // Whatever childAt() returns here is what a mouse would hit: it must be the dim, or the
        // first click would go straight to the home.
        QWidget *scrim = root->childAt(at);
        ASSERT_NE(scrim, nullptr);
        ASSERT_EQ(scrim->objectName(), QStringLiteral("drawerScrim"));
        // Qt delivers a double click as press, release, double click, release. The four events are
        // sent one by one so that the drawer can close between the first pair and the second.
        QTest::mousePress(scrim, Qt::LeftButton, {}, scrim->mapFrom(root.get(), at));
        QTest::mouseRelease(scrim, Qt::LeftButton, {}, scrim->mapFrom(root.get(), at));
        // Checked without running the event loop: the drawer has to close on the first click
        // itself, or the second would not reach the home.
        ASSERT_FALSE(scaffold->isDrawerOpen());
        // What lies at the point is looked up again now that the dim is gone. It may be a child of
        // the target, such as a label inside a tile, so an ancestor is accepted too.
        QWidget *beneath = root->childAt(at);
        ASSERT_TRUE(beneath == target || target->isAncestorOf(beneath));
        QTest::mouseDClick(beneath, Qt::LeftButton, {}, beneath->mapFrom(root.get(), at));
        QTest::mouseRelease(beneath, Qt::LeftButton, {}, beneath->mapFrom(root.get(), at));
        QTest::qWait(50);
        settle();
        EXPECT_EQ(navigator->depth(), 1) << "the second click opened what lay beneath";
        // A failed EXPECT does not stop the test, so a page opened by mistake is closed here;
        // otherwise the check for depth 2 below would pass because of it.
        while (navigator->depth() > 1) {
            navigator->pop();
            settle();
        }
        // Once the double-click time has passed, the home takes a click again.
        QTest::qWait(StepPressGate::wait());
        QTest::mouseClick(beneath, Qt::LeftButton, {}, beneath->mapFrom(root.get(), at));
        EXPECT_TRUE(waitUntil([&] { return navigator->depth() == 2; })) << "the home still deaf";
        while (navigator->depth() > 1) {
            navigator->pop();
            settle();
        }
        QTest::qWait(300);
        settle();
    }
}

// The requests object is made for one identity, so its address shows whether the home was rebuilt:
// it must stay the same when nothing changed and differ when the session's language does.
TEST_F(HomeScreenTest, IdentityChangeRebuildsTheHomeAndKeepsItOtherwise)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    HomeFetchRequests *first = scaffold->requests();

    settings().userType().set(QStringLiteral("b2b")); // same value: nothing happens
    // Announces the session again with its value unchanged, so listeners run but find the same
    // identity.
    odoo().session().notify();
    settle();
    EXPECT_EQ(scaffold->requests(), first);

    server().clearLog();
    // A copy with another language and the same user. Setting it counts as a new identity, because
    // the home's texts come from the server in the user's language.
    BackendSession changed = *odoo().session().value();
    changed.userLang = QStringLiteral("es_ES");
    odoo().session().set(changed);
    settle();
    EXPECT_NE(scaffold->requests(), nullptr);
    EXPECT_NE(scaffold->requests(), first);
    // The new requests object must also load: at least four model calls are expected after the log
    // was cleared above, followed by the orders themselves.
    ASSERT_TRUE(waitUntil([this] { return homeCalls().size() >= 4; }));
    ASSERT_TRUE(waitUntil([] { return orderManager().lastOrdersLoaded().value(); }));
}

TEST_F(HomeScreenTest, DrawerShowsPartnerLanguagesAndVersion)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    scaffold->openDrawer();
    settle();
    SettingsDrawer *drawer = scaffold->drawer();
    ASSERT_NE(drawer->languagePicker(), nullptr);
    QStringList labels;
    for (int i = 0; i < drawer->languagePicker()->count(); ++i)
        labels << drawer->languagePicker()->itemText(i);
    // The languages are named in their own tongue, and their order in the list is checked along
    // with the names.
    EXPECT_EQ(labels, (QStringList{"English", "Español", "Deutsch", "Français", "Italiano"}));
    EXPECT_FALSE(drawer->findChild<QLabel *>(QStringLiteral("drawerVersion"))->text().isEmpty());
    // The signed-in contact's company: Ana García works for Clínica Norte S.L.
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("drawerName"))->text(), QStringLiteral("Clínica Norte S.L."));
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("drawerEmail"))->text(),
              QStringLiteral("admin@clinicanorte.example"));

    std::vector<QUrl> opened;
    // Takes the place of the browser: it records the address, and its `true` says that the page
    // was opened, so no dialog follows.
    UrlLauncher::setOpenerForTesting([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    QTest::keyClick(drawer, Qt::Key_Escape);
    EXPECT_FALSE(scaffold->isDrawerOpen());

    // A web page opened in the browser closes the drawer as well.
    scaffold->openDrawer();
    settle();
    QTest::mouseClick(scaffold->drawer()->tile(QStringLiteral("Help Center")), Qt::LeftButton);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), F::websiteUrl() + QStringLiteral("/en/faqs"));
    EXPECT_FALSE(scaffold->isDrawerOpen());

    // The flavour outlives this test and is set back below. Between the two lines there are only
    // EXPECTs, which do not return early; an ASSERT would skip the restoring line when it fails.
    F::appFlavor = Flavor::flavor_prod;
    scaffold->openDrawer();
    settle();
    EXPECT_EQ(scaffold->drawer()->languagePicker(), nullptr) << "no language choice in production";
    F::appFlavor = Flavor::flavor_dev_local;
}

// A web page of the drawer that no browser opens says so and shows its address from its start
// (its scheme in view), selectable and with a button that copies it; the drawer is not left
// open behind the dialog.
TEST_F(HomeScreenTest, DrawerWebPagesThatNoBrowserOpensShowTheirAddressToCopy)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    // `false` stands for a system where no browser could be opened, which leads to the dialog with
    // the address.
    UrlLauncher::setOpenerForTesting([](const QUrl &) { return false; });
    // Clears the hook on every way out, including an ASSERT that returns early. The hook refers to
    // locals of this test and must not outlive them.
    struct ClearHook {
        ~ClearHook() { DialogTestHook::clear(); }
    } clearHook;
    const struct {
        const char *tile;
        const char *path;
    } cases[] = {{"Contact us", "/en/contactus"}, {"Help Center", "/en/faqs"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tile);
        scaffold->openDrawer();
        settle();
        // The starting values would fail the checks below, such as a cursor at -1 or a drawer
        // still open, so a value the hook never wrote cannot pass.
        int dialogs = 0;
        QString address;
        QString copied;
        bool selectable = false;
        int cursorAt = -1;
        QString selected;
        bool drawerBehind = true;
        // The hook gets the dialog's view in place of a user, and what it returns is the dialog's
        // answer. Everything about the view is read in here, while it surely exists, and compared
        // after the loop has seen the dialog.
        DialogTestHook::set([&](QWidget *view, const DialogOptions &options) {
            ++dialogs;
            drawerBehind = scaffold->isDrawerOpen();
            EXPECT_TRUE(options.isDismissible);
            auto *field = view->findChild<QLineEdit *>(QStringLiteral("unopenedAddressField"));
            auto *copy = view->findChild<QPushButton *>(QStringLiteral("unopenedAddressCopy"));
            if (!field || !copy) {
                // ASSERT returns without a value and so does not compile in a lambda that must
                // return an answer; the failure is recorded and the dialog dismissed instead.
                ADD_FAILURE() << "no address field or copy button";
                return DialogAnswer::dismiss();
            }
            address = field->text();
            // Text in a read-only field can still be selected and copied, whereas a disabled field
            // would allow neither.
            selectable = field->isReadOnly() && field->isEnabled();
            cursorAt = field->cursorPosition();
            selected = field->selectedText();
            EXPECT_EQ(field->accessibleName(), QStringLiteral("Web address"));
            EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy address"));
            // Emptied first, so that an address copied earlier cannot pass for the result of this
            // click.
            QGuiApplication::clipboard()->clear();
            copy->click();
            copied = QGuiApplication::clipboard()->text();
            EXPECT_EQ(field->cursorPosition(), 0) << "still from its start after copying";
            if (QLatin1String(c.path) == QLatin1String("/en/faqs"))
                saveScreenShot(root.get(), QStringLiteral("drawer_web_page_not_opened"), view);
            return DialogAnswer::dismiss();
        });
        QTest::mouseClick(scaffold->drawer()->tile(QString::fromLatin1(c.tile)), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialogs > 0; })) << "the failure is told, not only logged";
        // waitUntil() is content with one or more; this makes sure that a single failure is told
        // once.
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(address, F::websiteUrl() + QLatin1String(c.path));
        EXPECT_TRUE(selectable);
        EXPECT_EQ(cursorAt, 0) << "the address shows from its start";
        EXPECT_EQ(selected, address) << "all of it selected, ready to copy";
        EXPECT_EQ(copied, address);
        EXPECT_FALSE(drawerBehind) << "the drawer closed before the dialog";
        EXPECT_FALSE(scaffold->isDrawerOpen());
    }
}

// Each drawer entry that opens a page or a dialog leaves the drawer closed: behind what it
// opened and after Back from it.
TEST_F(HomeScreenTest, DrawerEntriesCloseTheDrawerBehindWhatTheyOpenAndAfterBack)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    Navigator *navigator = root->navigator();
    UrlLauncher::setOpenerForTesting([](const QUrl &) { return false; });
    struct ClearHook {
        ~ClearHook() { DialogTestHook::clear(); }
    } clearHook;
    bool drawerBehindDialog = false;
    int dialogs = 0;
    // One hook serves all rows: it counts the dialogs, notes whether the drawer was open at that
    // moment, and dismisses each dialog.
    DialogTestHook::set([&](QWidget *, const DialogOptions &) {
        ++dialogs;
        drawerBehindDialog = scaffold->isDrawerOpen();
        return DialogAnswer::dismiss();
    });
    const struct {
        const char *tile;
        bool page; // else a dialog (no browser opens the web page)
    } cases[] = {
        {"My Orders", true},    {"Returns (RMA)", true},  {"Products", true},
        {"Contact us", false},  {"Help Center", false},   {"Account removal", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tile);
        scaffold->openDrawer();
        settle();
        ASSERT_TRUE(scaffold->isDrawerOpen());
        // The counter is shared by the rows. Left as it was, the dialog of an earlier row would
        // end the wait of this one at once.
        dialogs = 0;
        // Chosen by the keyboard, as by the mouse.
        DrawerTile *tile = scaffold->drawer()->tile(QString::fromLatin1(c.tile));
        ASSERT_TRUE(tile);
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Return);
        if (c.page) {
            ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
            settle();
            // Checked while the page is on top, and again at the end of the row, since coming back
            // could bring an open drawer into view again.
            EXPECT_FALSE(scaffold->isDrawerOpen()) << "not open behind the page";
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : navigator->currentPage(), Qt::Key_Escape);
            settle();
            ASSERT_EQ(navigator->depth(), 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return dialogs > 0; }));
            EXPECT_FALSE(drawerBehindDialog) << "not open behind the dialog";
            settle();
        }
        EXPECT_FALSE(scaffold->isDrawerOpen()) << "closed on coming back";
    }
}

// Choosing a language in the drawer reaches every text on screen at once: the drawer that is
// open, the home's headings and the order cards, in both directions.
TEST_F(HomeScreenTest, LanguageSwitchReachesTheOpenDrawerAndEverySection)
{
    // The translation layer as the program sets it up: maps from the devserver.
    struct Restore {
        // The translation layer is one object for the whole process, so a table or language left
        // in it would change the texts that later tests compare. A destructor restores it even
        // when an ASSERT ends the test early.
        ~Restore()
        {
            auto &layer = qorb::Translations::instance();
            layer.configure({}, qorb::fallbackLocale(), {}, {});
            layer.setTableForTesting(Json::object());
            layer.setInitialLocale(qorb::fallbackLocale());
        }
    } restore;
    // Done before signing in and building the window, so that the widgets find their texts from
    // the start. Loading gets up to 30 seconds.
    waitTask(startTranslations(AppManager::translationBackend()), 30000);
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    waitForHome();
    scaffold->openDrawer();
    settle();

    // Collects the texts of the home's labels as they are now. isVisibleTo() leaves out labels
    // hidden within the home, so a heading that is there but not shown does not count.
    const auto labelsOf = [&] {
        QStringList texts;
        for (auto *label : scaffold->findChildren<QLabel *>())
            if (label->isVisibleTo(scaffold))
                texts << label->text();
        return texts;
    };
    struct Case {
        const char *label;
        const char *orders;
        const char *category;
        const char *lastOrders;
    };
    // Spanish comes first and English second, so the second row starts from a Spanish screen and
    // shows that the switch works in the other direction too.
    for (const Case &c : {Case{"Español", "Mis pedidos", "Explorar por categoría", "Últimos pedidos"},
             Case{"English", "My Orders", "Explore by category", "Last Orders"}}) {
        SCOPED_TRACE(c.label);
        // A QPointer turns null when its widget is destroyed, which later proves that the card was
        // built again and not merely kept.
        QPointer<CardOrderSummaryWidget> card = scaffold->findChild<CardOrderSummaryWidget *>();
        ASSERT_TRUE(card);
        QComboBox *picker = scaffold->drawer()->languagePicker();
        ASSERT_NE(picker, nullptr);
        const int index = picker->findText(QString::fromUtf8(c.label));
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
        // QComboBox emits activated() for a choice by the user and not for setCurrentIndex(), so
        // the signal is emitted by hand after the index is set.
        Q_EMIT picker->activated(index);
        // The drawer is fetched at each poll because the switch may rebuild it. tile() takes the
        // English name whatever language is shown: tile("My Orders") is the one whose text becomes
        // "Mis pedidos".
        ASSERT_TRUE(waitUntil([&] {
            SettingsDrawer *drawer = scaffold->drawer();
            return drawer && drawer->tile(QStringLiteral("My Orders"))
                   && drawer->tile(QStringLiteral("My Orders"))->text() == QString::fromUtf8(c.orders);
        }));
        settle();
        EXPECT_TRUE(scaffold->isDrawerOpen());
        EXPECT_EQ(scaffold->drawer()->languagePicker()->currentText(), QString::fromUtf8(c.label));
        EXPECT_EQ(scaffold->drawer()->tile(QStringLiteral("My Orders"))->accessibleName(), QString::fromUtf8(c.orders));
        EXPECT_TRUE(labelsOf().contains(QString::fromUtf8(c.category))) << labelsOf().join(u'|').toStdString();
        EXPECT_TRUE(labelsOf().contains(QString::fromUtf8(c.lastOrders)));
        // The cards are drawn again from the new table.
        EXPECT_FALSE(card) << "the order cards kept the previous language";
        ASSERT_TRUE(waitUntil([&] { return scaffold->findChild<CardOrderSummaryWidget *>() != nullptr; }));
        QTest::qWait(300);
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // The first two letters name the picture: "Español" gives home_drawer_Es.png and "English"
        // gives home_drawer_En.png.
        EXPECT_TRUE(root->grab().save(folder + QStringLiteral("/home_drawer_") + QString::fromUtf8(c.label).left(2)
                                      + QStringLiteral(".png")));
    }
}

// The home stays under the pages the user opens from it and is shown again when they come
// back: it then shows what they did meanwhile, whichever road they took back. An order placed
// (the done page's "View Order", then back), a wizard left after its first step (its draft),
// a retake completed (the refused order leaves the pending retakes).
TEST_F(HomeScreenTest, ComingBackHomeShowsTheOrderPlacedOrLeftAndTheRetakeCompleted)
{
    signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    HomeScaffold *scaffold = start();
    ASSERT_NE(scaffold, nullptr);
    waitForHome();
    Navigator *nav = root->navigator();
    QWidget *homePage = nav->currentPage();
    // The stores used by the wizards are made ready here, before any wizard or upload needs them.
    waitTask(orderStepMediaManager().init());
    waitTask(orderStepMediaRetakeManager().init());
    waitTask(orderWizard().initIsar());

    std::vector<DialogAnswer> answers;
    qint64 doneOrder = 0;
    // Answers the dialogs from a queue: each one takes the front answer, and once the queue is
    // empty it is dismissed. The order id is read from the done page as it passes by, because that
    // page is gone after its answer.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        if (auto *done = qobject_cast<OrderDonePage *>(view))
            doneOrder = done->orderId();
        if (answers.empty())
            return DialogAnswer::dismiss();
        const DialogAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    // Opens the wizard for a product as a page link would, and waits until it shows its steps. It
    // returns null if the top page is no order wizard. The checks are EXPECTs because the lambda
    // returns a value.
    const auto openWizard = [&](qint64 templateId) {
        const ProductExtended product = waitTask(productManager().getProductExtended(templateId));
        EXPECT_TRUE(PageLinks::openOrderWizard(nav->currentPage(), product, QStringLiteral("key")));
        auto *wizard = qobject_cast<OrderWizard *>(nav->currentPage());
        EXPECT_TRUE(wizard && waitUntil([&] { return wizard->screen() == OrderWizard::Screen::steps; }));
        return wizard;
    };
    // Returns 0 while the orders are loading or when there are none, so a list that is being
    // reloaded is not taken for a finished one.
    const auto newestCard = [&]() -> qint64 {
        const auto &orders = orderManager().lastOrders().value();
        return orderManager().lastOrdersLoaded().value() && !orders.isEmpty() ? orders.first().id : 0;
    };
    // Orders made within the same second share their date: either may come first.
    const auto hasCard = [&](qint64 id) {
        // The order has to be both in the loaded list and on screen: order 12, for example, needs
        // a widget named orderCard_12.
        if (!orderManager().lastOrdersLoaded().value())
            return false;
        for (const SaleOrder &order : orderManager().lastOrders().value())
            if (order.id == id)
                return scaffold->findChild<QWidget *>(QStringLiteral("orderCard_%1").arg(id)) != nullptr;
        return false;
    };
    const auto pendingRetakes = [&] {
        return scaffold->findChild<PendingActionsVerticalWidget *>()->items().at(0)->toolTip();
    };

    // The rows run in this order on the same server data. The demo data has one pending retake,
    // which the first two leave alone, hence "Retake (1)"; the third completes it, and the bare
    // "Retake" stays. A walk returns the id of the order it made, or 0 if it made none.
    const struct {
        const char *road;
        std::function<qint64()> walk; // the new order, if any
        const char *retakes;
    } roads[] = {
        {"order placed, View Order, back",
         [&]() -> qint64 {
             OrderWizard *wizard = openWizard(3);
             // Queued before the click, as the dialog can open while the step is still awaited.
             // The first dialog gets `false`, and any that follows is dismissed.
             answers = {DialogAnswer::with(false)};
             waitTask(wizard->nextStepClick());
             EXPECT_TRUE(waitUntil([&] { return wizard->isCompleted() && doneOrder > 0; }, 15000));
             // What the done page's "View Order" does, then Esc back.
             std::unique_ptr<QWidget> done(OrderWizard::buildOrderSuccessDialog(doneOrder, nav->currentPage()));
             // The hook answered the done page without showing it, so the page is built once more
             // to press its real button.
             done->findChild<QPushButton *>(QStringLiteral("orderDoneViewOrder"))->click();
             // The wizard must be gone from the stack: Esc then leads from the order straight back
             // to the home.
             EXPECT_EQ(nav->routeNames(), (QStringList{"/", "/order"}));
             EXPECT_TRUE(waitUntil([&] { return orderManager().currentOrder().value() && orderManager().currentOrder().value()->id == doneOrder; }));
             QTest::keyClick(nav->currentPage(), Qt::Key_Escape);
             return doneOrder;
         },
         "Retake (1)"},
        {"wizard left after its first step",
         [&]() -> qint64 {
             OrderWizard *wizard = openWizard(1);
             Form *config = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
             config->setValue(QStringLiteral("1"), QStringLiteral("2"));
             config->setValue(QStringLiteral("2"), QStringLiteral("4"));
             // Lets the new form values reach the wizard before the step is submitted.
             QCoreApplication::processEvents();
             waitTask(wizard->nextStepClick());
             EXPECT_EQ(wizard->currentStep(), 1);
             // Read while the wizard is still open, as it is the draft's id that has to show up
             // among the cards afterwards.
             const qint64 draft = orderWizard().orderId().value();
             // The wizard stands at step 1, so it takes two steps back to come out on the home.
             // The queued `true` confirms the dialog raised on the way.
             answers = {DialogAnswer::with(true)};
             wizard->handleBack();
             wizard->handleBack();
             return draft;
         },
         "Retake (1)"},
        {"retake completed",
         [&]() -> qint64 {
             // The backend holds both photos and the user's two files are sent.
             for (const qint64 media : {3, 9}) {
                 Json values = Json::object();
                 values["status"] = "done";
                 values["media_file"] = "AAAA";
                 waitTask(OdooModelCall::run(OdooModelCall::params("sale.order.line.media", "write",
                     Json::array({Json::array({media}), values})), std::nullopt));
             }
             QFile scan(env->root() + QStringLiteral("/scan.stl"));
             EXPECT_TRUE(scan.open(QIODevice::WriteOnly) && scan.write("solid 3d scan") > 0);
             // Closing writes the buffered bytes to disk, so the upload that follows reads the
             // whole file.
             scan.close();
             OrderProcessFileUploadManager &uploads = orderProcessFileUploadManager();
             for (const qint64 slotId : {301, 302}) {
                 // Read again for each slot, since submitting a file changes the state held by the
                 // server. `slot` points into this snapshot, so it is valid only as long as the
                 // snapshot is.
                 const ExecutionSnapshot snapshot = waitTask(uploads.retrieveSnapshot(3));
                 const ExecutionSlot *slot = snapshot.findSlot(slotId);
                 EXPECT_TRUE(slot);
                 // EXPECT does not stop the walk, so a missing slot is caught here before it is
                 // dereferenced.
                 if (!slot)
                     return 0;
                 waitTask(uploads.selectFile(scan.fileName(), 3, QStringLiteral("scan.stl"), *slot));
                 waitTask(uploads.submitSelected(3, *slot));
             }
             // The order is fetched only after the photos and files are in place, so the wizard
             // starts with nothing left to supply.
             auto *wizard = new RetakeWizard(waitTask(orderManager().getOrderExtended(3)));
             nav->push(wizard, QStringLiteral("retake_wizard"));
             QPushButton *complete = nullptr;
             // The button may appear late and be disabled at first, so it is looked up at each
             // poll until it can be pressed.
             EXPECT_TRUE(waitUntil([&] {
                 complete = wizard->findChild<QPushButton *>(QStringLiteral("complete-retake"));
                 return complete && complete->isEnabled();
             }, 15000));
             if (complete)
                 complete->click();
             return 0;
         },
         "Retake"},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        // Noted before the walk, so that a walk without a new order can be checked for leaving the
        // newest card as it was.
        const qint64 newest = newestCard();
        ASSERT_GT(newest, 0);
        const qint64 made = r.walk();
        ASSERT_TRUE(waitUntil([&] { return nav->currentPage() == homePage; }, 15000)) << nav->routeNames().join(u',').toStdString();
        // The home has to be refreshed in place. A new one with the right contents would also pass
        // the checks below, so the object itself is compared.
        EXPECT_EQ(home(), scaffold) << "the same home, not a new one";
        if (made) {
            // A new order is searched for among all cards and not expected first, because orders
            // from the same second may come in either order.
            EXPECT_TRUE(waitUntil([&] { return hasCard(made); }, 10000)) << "order " << made;
        } else {
            EXPECT_TRUE(waitUntil([&] { return newestCard() == newest; }, 10000));
        }
        EXPECT_TRUE(waitUntil([&] { return pendingRetakes() == QString::fromLatin1(r.retakes); }, 10000))
            << pendingRetakes().toStdString();
    }
    // The hook refers to the answers and the order id above, so it is removed before they go out
    // of scope.
    DialogTestHook::clear();
}

// Needs no window or server. The five offered languages get their own names, and other locales
// fall back to their tag. The match includes the country: en-US gives "English" while en-GB stays
// "en-GB".
TEST(SettingsDrawerLabels, LocaleLabels)
{
    const struct {
        QLocale locale;
        const char *label;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "English"},
        {QLocale(QLocale::Spanish, QLocale::Spain), "Español"},
        {QLocale(QLocale::German, QLocale::Germany), "Deutsch"},
        {QLocale(QLocale::French, QLocale::France), "Français"},
        {QLocale(QLocale::Italian, QLocale::Italy), "Italiano"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "pt-BR"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en-GB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The labels are UTF-8 literals with letters such as "ñ", which a Latin-1 conversion would
        // split into two characters.
        EXPECT_EQ(SettingsDrawer::_getLocaleLabel(c.locale), QString::fromUtf8(c.label));
    }
}

} // namespace
