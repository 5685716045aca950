/*
 * Builds the signed-in user's home and keeps it in step with identity, language, banner settings
 * and window width. An identity change replaces the requests owner, and with it the data requests;
 * a language or banner change only rebuilds the content over the same requests; a width change
 * swaps the compact and expanded trees inside that content. Sections hold plain pointers to the
 * requests, so content must be destroyed before them. The dim layer and the drawer lie outside the
 * layout, which is why their size and stacking order are set by hand.
 */
#include "ui/pages/home/home_scaffold.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/activity_tracker.h"
#include "logic/banner/promotions_listener.h"
#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/startup/start_folders.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/home/settings_drawer.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/desktop_update_card.h"
#include "ui/widgets/home/clinic_select_widget.h"
#include "ui/widgets/home/grid_collections_widget.h"
#include "ui/widgets/home/home_header_banner.h"
#include "ui/widgets/home/home_icons.h"
#include "ui/widgets/home/orders_horizontal_cards_widget.h"
#include "ui/widgets/home/pending_actions_vertical_widget.h"
#include "ui/widgets/home/pending_actions_widget.h"
#include "ui/widgets/home/photo_folder_notice.h"
#include "ui/widgets/step_press_gate.h"
#include "ui/widgets/url_launcher.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcHome, "qorb.ui.home")
Q_LOGGING_CATEGORY(lcPromotions, "qorb.ui.home.promotions")

namespace {

// Takes the address by value, so the string lives in the coroutine's frame while the launch is
// awaited.
QCoro::Task<bool> launchForBanner(QString address)
{
    co_await UrlLauncher::launch(address);
    co_return true;
}

void forwardEvent(const QString &name, const Json &parameters)
{
    activityTracker().trackEvent(name, parameters);
}

// The configured header action in its text form; anything unexpected reads as unknown.
BannerAction bannerActionFrom(const Json &json)
{
    BannerAction action;
    if (!json.is_object())
        return action;
    const std::string type = json.value("type", Json("unknown")).is_string() ? json["type"].get<std::string>() : "";
    if (type == "internal")
        action.type = BannerActionType::internal;
    else if (type == "external")
        action.type = BannerActionType::external;
    const Json view = json.contains("view") ? json["view"] : Json();
    if (view == "product_detail")
        action.view = BannerActionView::productDetail;
    else if (view == "product_category")
        action.view = BannerActionView::productCategory;
    else if (view == "orders")
        action.view = BannerActionView::orders;
    else if (view == "rma")
        action.view = BannerActionView::rma;
    // Only a JSON integer counts: 42 sets the id, while "42" or 42.0 leaves it as it was.
    if (json.contains("params") && json["params"].is_object() && json["params"].contains("id")
        && json["params"]["id"].is_number_integer())
        action.id = json["params"]["id"].get<qint64>();
    if (json.contains("url") && json["url"].is_string())
        action.url = qorb::json::toQString(json["url"].get<std::string>());
    return action;
}

// The action and the callback are taken by value because they must outlive the caller, which goes
// on as soon as the task suspends.
QCoro::Task<void> runBannerAction(BannerActionDispatcher *dispatcher, BannerAction action,
                                  BannerActionDispatcher::PushNamed pushNamed)
{
    co_await dispatcher->dispatch(std::move(action), std::move(pushNamed));
}

// Renders nothing; keeps the promotions listener alive as long as the section.
class PromotionsListenerView : public QWidget {
public:
    explicit PromotionsListenerView(QWidget *parent)
        : QWidget(parent), _listener(firebase().promoSplashHome(), lcPromotions())
    {
        setObjectName(QStringLiteral("promotionsListener"));
        // Zero height keeps the widget in the tree, and so the listener alive, without taking room
        // in the column.
        setFixedHeight(0);
    }

private:
    PromotionsListener _listener;
};

QScrollArea *verticalScroller(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, and its full height when the content is shorter;
    // the stretch at the end of a column depends on this.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(0,0,0,60); border-radius: 2px; min-height: 40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// ---- requests owner ----

HomeFetchRequestOwner::HomeFetchRequestOwner(bool b2b, Builder builder, QWidget *parent)
    : QWidget(parent), _requests(HomeFetchRequests::fromRegistry(b2b)), _builder(std::move(builder))
{
    setObjectName(QStringLiteral("homeFetchRequestOwner"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

HomeFetchRequestOwner::~HomeFetchRequestOwner()
{
    // The content goes first because its sections hold plain pointers to the requests. Left to
    // QWidget, children would be deleted only after the members, when _requests is already gone.
    delete _content.data();
    _requests->dispose();
}

void HomeFetchRequestOwner::rebuild()
{
    if (_content) {
        layout()->removeWidget(_content);
        _content->hide();
        // Hidden now and deleted from the event loop, so a rebuild triggered from inside the old
        // content does not destroy objects whose code is still running.
        _content->deleteLater();
    }
    // On the first build this runs inside the constructor, before the scaffold has stored the new
    // owner in its _owner. That is why the builder gets the owner and the requests as arguments;
    // sections must not fetch them through HomeScaffold::requests() while being built.
    _content = _builder(this, _requests.get());
    layout()->addWidget(_content);
}

void HomeFetchRequestOwner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _requests->setShown(true);
}

void HomeFetchRequestOwner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _requests->setShown(false);
}

// ---- responsive body ----

HomeResponsiveBody::HomeResponsiveBody(Builder compact, Builder expanded, QWidget *parent)
    : QWidget(parent), _compactBuilder(std::move(compact)), _expandedBuilder(std::move(expanded))
{
    setObjectName(QStringLiteral("homeResponsiveBody"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _apply(true);
}

void HomeResponsiveBody::_apply(bool force)
{
    const bool expanded = Breakpoints::isAtLeastExpanded(this);
    // Only the constructor forces a build. Resizes that stay on the same side of the limit stop
    // here, so dragging the window keeps scroll position and section state.
    if (!force && _built && expanded == _expanded)
        return;
    _built = true;
    // Stored before the builder runs, so an event that comes back into this method during the
    // build finds the state up to date and stops above.
    _expanded = expanded;
    if (_child) {
        layout()->removeWidget(_child);
        _child->hide();
        _child->deleteLater();
    }
    _child = expanded ? _expandedBuilder() : _compactBuilder();
    layout()->addWidget(_child);
}

void HomeResponsiveBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _apply(false);
}

bool HomeResponsiveBody::event(QEvent *event)
{
    // A new parent or a show can put the body in a window of another width without a resize event
    // of its own, so the width is asked again.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _apply(false);
    return QWidget::event(event);
}

// ---- scaffold ----

HomeScaffold::HomeScaffold(QWidget *parent)
    : QWidget(parent), _dispatcher(forwardEvent, launchForBanner, lcHome()), _scrim(new QWidget(this))
{
    setObjectName(QStringLiteral("mainAppScaffold"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::tokens().surface);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    _scrim->setObjectName(QStringLiteral("drawerScrim"));
    _scrim->setAutoFillBackground(true);
    QPalette scrimPalette = _scrim->palette();
    scrimPalette.setColor(QPalette::Window, QColor(0, 0, 0, 138));
    _scrim->setPalette(scrimPalette);
    _scrim->hide();
    _scrim->installEventFilter(this);
    // A click on the dim closes the drawer; the rest of a double click is not the home's. The
    // drawer itself is no dialog: what its entries open takes presses at once.
    StepPressGate::closesAsDialog(_scrim);

    // Session and user type share one handler, and _identityMaybeChanged compares identities, so
    // notices that change nothing for the home cause no rebuild.
    auto changed = [this](const auto &) { _identityMaybeChanged(); };
    _subscriptions.push_back(odoo().session().listen(changed));
    _subscriptions.push_back(settings().userType().listen(changed));
    // The header's image and tap action are read while building, so new banner settings need a
    // rebuild; the requests stay.
    _subscriptions.push_back(firebase().homeHeaderBanner().listen([this](const auto &) {
        if (_owner)
            _owner->rebuild();
    }));
    // Every shown text follows a change of language: the sections and an open drawer are built again.
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    _identityMaybeChanged();
}

HomeScaffold::~HomeScaffold()
{
    // Members are destroyed in reverse order of declaration, so without this the subscriptions
    // would outlast _dispatcher and _owner, and a notice could reach a half-destroyed scaffold.
    _subscriptions.clear();
}

HomeFetchRequests *HomeScaffold::requests() const
{
    return _owner ? _owner->requests() : nullptr;
}

HomeHeaderBanner *HomeScaffold::header() const
{
    return _owner ? _owner->findChild<HomeHeaderBanner *>() : nullptr;
}

int HomeScaffold::expandedHeaderHeight(double windowWidth)
{
    return Breakpoints::of(windowWidth) == WindowClass::expanded ? 200 : 180;
}

void HomeScaffold::_identityMaybeChanged()
{
    const HomeIdentity identity = HomeIdentity::current();
    // _hasIdentity lets the first call through even when the current identity equals a
    // default-constructed one.
    if (_hasIdentity && identity == _identity)
        return;
    _hasIdentity = true;
    _identity = identity;
    qCDebug(lcHome) << "Home identity changed; building the home again";
    if (_owner) {
        disposeWidget(_owner);
    }
    // Without a session there is nobody to load for (the gate leaves the home then).
    if (!identity.hasSession())
        return;
    _owner = new HomeFetchRequestOwner(
        identity.isB2b(), [this](HomeFetchRequestOwner *owner, HomeFetchRequests *requests) {
            return _buildHome(owner, requests);
        },
        this);
    static_cast<QVBoxLayout *>(layout())->addWidget(_owner);
    // A new child is stacked above its siblings, so the scrim and then the drawer are raised again
    // to stay over the new home.
    _scrim->raise();
    if (_drawer)
        _drawer->raise();
}

QWidget *HomeScaffold::_buildHome(HomeFetchRequestOwner *owner, HomeFetchRequests *requests)
{
    // One of these lambdas runs again whenever the width crosses the limit. The captured requests
    // are still valid then, because the owner deletes this body before its requests.
    return new HomeResponsiveBody([this, requests] { return _buildCompactHome(requests); },
                                  [this, requests] { return _buildExpandedHome(requests); }, owner);
}

QWidget *HomeScaffold::_buildHeaderBanner(QWidget *parent)
{
    const auto &config = firebase().homeHeaderBanner().value();
    std::function<void()> onTap;
    if (config && config->action) {
        // Copied, because config refers to the live setting, which can be replaced while the
        // header is still on screen.
        const Json action = *config->action;
        onTap = [this, action] { _handleHomeHeaderAction(action); };
    }
    auto onImageError = [](const QString &address, const QString &error) {
        Json parameters = Json::object();
        parameters["image_url"] = qorb::json::toStd(address);
        parameters["error"] = qorb::json::toStd(error);
        activityTracker().trackEvent(QStringLiteral("home_banner_image_error"), parameters);
    };
    return new HomeHeaderBanner(config ? config->imageUrl : std::nullopt, std::move(onTap), onImageError, parent);
}

void HomeScaffold::_handleHomeHeaderAction(const Json &action)
{
    QPointer<HomeScaffold> self(this);
    // The navigator is looked up when the dispatcher calls, not when the header is tapped; with
    // the scaffold gone, the callback does nothing.
    auto pushNamed = [self](const QString &route, const QVariant &argument) {
        if (Navigator *navigator = self ? Navigator::of(self) : nullptr)
            navigator->pushNamed(route, argument);
    };
    qorb::runDetached(runBannerAction(&_dispatcher, bannerActionFrom(action), pushNamed),
                      QStringLiteral("banner action"));
}

QWidget *HomeScaffold::_buildMenuButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("homeMenuButton"));
    button->setAccessibleName(qorb::tr(QStringLiteral("Menu")));
    button->setToolTip(qorb::tr(QStringLiteral("Menu")));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(HomeIcons::icon(HomeIcon::menu, 26, AppTheme::tokens().text));
    button->setIconSize({26, 26});
    button->setFixedSize(44, 44);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,190); border: none;"
                                         " border-radius: 22px; } QToolButton:hover { background: white; }"));
    connect(button, &QToolButton::clicked, this, [this] { openDrawer(); });
    return button;
}

QWidget *HomeScaffold::_buildUpgradeCard(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(new DesktopUpdateCard(desktopUpdateManager(), box));
    return box;
}

QWidget *HomeScaffold::_buildPhotoFolderNotice(QWidget *parent)
{
    const std::optional<FolderProblem> problem = photoFolderProblem();
    if (!problem)
        return nullptr;
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 16, 20, 0);
    layout->addWidget(new PhotoFolderNotice(*problem, box));
    return box;
}

QWidget *HomeScaffold::_buildBottomSpacer(QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setFixedHeight(20);
    return spacer;
}

QList<QWidget *> HomeScaffold::getHomeWidgetsList(HomeFetchRequests *requests, QWidget *parent)
{
    // Users outside B2B get the clinic finder alone. The expanded layout does not read this list,
    // so a section added here shows only in the compact one.
    if (!requests->isB2b())
        return {new ClinicSelectWidget(parent)};
    return {new GridCollectionsWidget(qorb::tr(QStringLiteral("Explore by category")), &requests->categories(),
                                      std::nullopt, parent),
            new PendingActionsWidget(requests, parent), new LastOrdersHorizontalCardListWidget(requests, parent)};
}

QWidget *HomeScaffold::_buildCompactHome(HomeFetchRequests *requests)
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("homeCompactColumn"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *header = _buildHeaderBanner(column);
    // 300 also marks the compact layout: resizeEvent leaves a header of this height alone.
    // Changing it here means changing it there, and no expanded height may equal it.
    header->setFixedHeight(300);
    auto *menu = _buildMenuButton(header);
    // The button is a child of the header and outside any layout, so it floats over the banner at
    // a fixed place.
    menu->move(8, 6);
    layout->addWidget(header);
    if (QWidget *notice = _buildPhotoFolderNotice(column))
        layout->addWidget(notice);
    layout->addWidget(_buildUpgradeCard(column));
    for (QWidget *section : getHomeWidgetsList(requests, column)) {
        // The clinic finder gets a box with margins of 12; adding it to the box's layout moves it
        // from the column to the box.
        if (auto *finder = qobject_cast<ClinicSelectWidget *>(section)) {
            auto *box = new QWidget(column);
            auto *l = new QVBoxLayout(box);
            l->setContentsMargins(12, 12, 12, 0);
            l->addWidget(finder);
            section = box;
        }
        layout->addWidget(section);
    }
    layout->addWidget(new PromotionsListenerView(column));
    layout->addWidget(_buildBottomSpacer(column));
    layout->addStretch(1);
    auto *scroll = verticalScroller(column, nullptr);
    scroll->setObjectName(QStringLiteral("homeCompact"));
    return scroll;
}

QWidget *HomeScaffold::_buildPendingActionsSidebar(HomeFetchRequests *requests, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("pendingActionsSidebar"));
    panel->setStyleSheet(QStringLiteral("#pendingActionsSidebar { background: white;"
                                        " border: none; border-left: 1px solid #E0E0E0; }"));
    auto *layout = new QVBoxLayout(panel);
    // The left margin of 1 leaves the border line uncovered.
    layout->setContentsMargins(1, 0, 0, 0);
    layout->addWidget(new PendingActionsVerticalWidget(requests, panel));
    return panel;
}

QWidget *HomeScaffold::_buildExpandedHome(HomeFetchRequests *requests)
{
    auto *home = new QWidget;
    home->setObjectName(QStringLiteral("homeExpanded"));
    auto *layout = new QVBoxLayout(home);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *header = _buildHeaderBanner(home);
    // Measured on the scaffold, since home has no parent yet. Here the header sits above the
    // scroller and stays in place, while the compact one scrolls with its column.
    header->setFixedHeight(expandedHeaderHeight(Breakpoints::widthOf(this)));
    auto *menu = _buildMenuButton(header);
    menu->move(8, 8);
    layout->addWidget(header);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("homeExpandedColumn"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    if (QWidget *notice = _buildPhotoFolderNotice(column))
        columnLayout->addWidget(notice);
    columnLayout->addWidget(_buildUpgradeCard(column));
    columnLayout->addWidget(new GridCollectionsWidget(qorb::tr(QStringLiteral("Explore by category")),
                                                      &requests->categories(), std::nullopt, column));
    columnLayout->addWidget(new LastOrdersHorizontalCardListWidget(requests, column));
    columnLayout->addWidget(new PromotionsListenerView(column));
    columnLayout->addWidget(_buildBottomSpacer(column));
    columnLayout->addStretch(1);
    auto *scroll = verticalScroller(column, home);
    row->addWidget(scroll, 1, Qt::AlignTop);
    row->addWidget(_buildPendingActionsSidebar(requests, home));
    // The scroller fills the height; AlignTop above only keeps the row's top edge.
    row->setAlignment(scroll, Qt::Alignment());
    layout->addLayout(row, 1);
    return home;
}

// ---- drawer ----

bool HomeScaffold::isDrawerOpen() const
{
    // isVisible is also false while a parent is hidden, so a drawer left open on a covered home
    // counts as closed.
    return _drawer && _scrim->isVisible();
}

void HomeScaffold::openDrawer()
{
    if (isDrawerOpen())
        return;
    _showDrawer(true);
}

// Built anew each time, so it shows the values of this moment.
void HomeScaffold::_showDrawer(bool animated)
{
    // The running slide moves the old drawer, so it is stopped before that drawer is disposed of.
    if (_drawerAnimation)
        _drawerAnimation->stop();
    disposeWidget(_drawer);
    _drawer = new SettingsDrawer(this);
    connect(_drawer, &SettingsDrawer::closeRequested, this, &HomeScaffold::closeDrawer);
    _scrim->setGeometry(rect());
    _scrim->show();
    _scrim->raise();
    _drawer->setFixedHeight(height());
    _drawer->move(animated ? -SettingsDrawer::kWidth : 0, 0);
    _drawer->show();
    _drawer->raise();
    // With focus in the drawer, keys it does not use travel up to the scaffold, where Escape
    // closes it.
    _drawer->setFocus();
    if (!animated)
        return;
    auto *animation = new QPropertyAnimation(_drawer, "pos", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(QPoint(-SettingsDrawer::kWidth, 0));
    animation->setEndValue(QPoint(0, 0));
    _drawerAnimation = animation;
    // The animation deletes itself once it ends or is stopped, and the QPointer _drawerAnimation
    // then turns null by itself.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HomeScaffold::_retranslate()
{
    if (_owner)
        _owner->rebuild();
    if (!isDrawerOpen())
        return;
    // Read before _showDrawer replaces the picker. The picker may be absent, as the drawer does
    // not build it for every flavor.
    const bool pickerFocused = _drawer->languagePicker() && _drawer->languagePicker()->hasFocus();
    _showDrawer(false);
    if (pickerFocused && _drawer->languagePicker())
        _drawer->languagePicker()->setFocus();
}

void HomeScaffold::closeDrawer()
{
    if (_drawerAnimation)
        _drawerAnimation->stop();
    _scrim->hide();
    if (_drawer) {
        _drawer->hide();
        // closeRequested comes from a tile inside this drawer, whose handler goes on to use the
        // drawer after the signal. Deleting it at once would pull it from under that handler.
        _drawer->deleteLater();
        // Cleared now, since the QPointer would keep pointing to the drawer until the event loop
        // deletes it.
        _drawer = nullptr;
    }
}

void HomeScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scrim->setGeometry(rect());
    if (_drawer)
        _drawer->setFixedHeight(height());
    // Any height but 300 means the expanded layout, where the header changes between 200 and 180
    // with the window's class.
    if (auto *header = this->header(); header && header->height() != 300)
        header->setFixedHeight(expandedHeaderHeight(Breakpoints::widthOf(this)));
}

void HomeScaffold::keyPressEvent(QKeyEvent *event)
{
    // Escape is taken only with the drawer open; otherwise it goes on to the base class like any
    // other key.
    if (event->key() == Qt::Key_Escape && isDrawerOpen()) {
        closeDrawer();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool HomeScaffold::eventFilter(QObject *watched, QEvent *event)
{
    // The release closes the drawer and is consumed here; the scrim's other events take their
    // normal way.
    if (watched == _scrim && event->type() == QEvent::MouseButtonRelease) {
        closeDrawer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
