/*
 * Shows the sign-in form and runs the sign-in. The form and the row of links are built once in the
 * constructor; _applyLayout then moves these same widgets between a desktop and a compact view as
 * the window's width changes, creating each view on first use. Connect, or Enter in a field,
 * starts connectPressed, which checks the fields, awaits the login, registers the device and
 * navigates to "/". That coroutine can outlive the page, so it reaches the page through a guarded
 * pointer once it has been suspended.
 */
#include "ui/pages/login_page.h"

#include "flavors/flavor.h"
#include "logic/activity_tracker.h"
#include "logic/device/device_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/step_media/classic_media_task_gateway.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/forms/form_text_field.h"
#include "ui/modals/address_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/root_navigator.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widget_ui_context.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/step_press_gate.h"
#include "ui/widgets/svg_picture.h"
#include "ui/widgets/wave_band.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLoginPage, "qorb.ui.login")

namespace {

// A panel with a solid background colour.
QWidget *colouredPanel(const QColor &colour, const QString &name)
{
    // Created without a parent: the layout the caller adds it to gives it one, and with it an
    // owner.
    auto *panel = new QWidget;
    panel->setObjectName(name);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // colour set below would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, colour);
    panel->setPalette(pal);
    return panel;
}

} // namespace

// Creates every part of the form but places none of it. _form and _links have no parent at first,
// so the page must free them itself until _applyLayout has put them into a view.
LoginPage::LoginPage(QWidget *parent) : QWidget(parent), _layouts(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("loginPage"));
    setAutoFillBackground(true);

    _title = new QLabel;
    _title->setObjectName(QStringLiteral("loginTitle"));
    AppTheme::setRole(_title, "headline");

    _form = new QWidget;
    _form->setObjectName(QStringLiteral("loginForm"));
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->addWidget(_title);
    _expiredNotice = new QLabel(_form);
    _expiredNotice->setObjectName(QStringLiteral("loginSessionExpired"));
    _expiredNotice->setWordWrap(true);
    form->addWidget(_expiredNotice);
    // The present value is read here and the listener follows later changes, so the notice is
    // right both on a page built after the sign-out and on one already open.
    auto &kept = stepMediaTransfers().signedOutWithUploadsKept();
    _expiredNotice->setVisible(kept.value());
    _expiredWatch = kept.listen([this](const bool &shown) { _expiredNotice->setVisible(shown); });
    form->addSpacing(8);
    _user = new FormTextField(QStringLiteral("login_user"), Icons::user, QString(), _form);
    _user->setValidators({FormTextField::required(), FormTextField::email()});
    _pass = new FormTextField(QStringLiteral("login_pass"), Icons::lock, QString(), _form);
    _pass->setObscured(true);
    _pass->setValidators({FormTextField::required()});
    form->addWidget(_user);
    form->addWidget(_pass);
    form->addSpacing(12);
    _connect = new QPushButton(_form);
    _connect->setObjectName(QStringLiteral("loginConnect"));
    _connect->setAutoDefault(false);
    _connect->setCursor(Qt::PointingHandCursor);
    AppTheme::setRole(_connect, "primary");
    connect(_connect, &QPushButton::clicked, this,
            [this] { qorb::runDetached(connectPressed(), QStringLiteral("login connect")); });
    form->addWidget(_connect);
    // Enter in either field signs in, as Connect does.
    for (FormTextField *field : {_user, _pass})
        connect(field->lineEdit(), &QLineEdit::returnPressed, _connect, &QPushButton::click);

    _links = new QWidget;
    _links->setObjectName(QStringLiteral("loginLinks"));
    auto *links = new QHBoxLayout(_links);
    links->setContentsMargins(0, 0, 0, 0);
    links->addStretch(1);
    _accountLink = new QPushButton(_links);
    _accountLink->setObjectName(QStringLiteral("loginAccountLink"));
    _resetLink = new QPushButton(_links);
    _resetLink->setObjectName(QStringLiteral("loginResetLink"));
    for (QPushButton *b : {_accountLink, _resetLink}) {
        AppTheme::setRole(b, "link");
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        links->addWidget(b);
    }
    links->addStretch(1);
    connect(_accountLink, &QPushButton::clicked, this, [this] { _openLink(kAccountRequestPath); });
    connect(_resetLink, &QPushButton::clicked, this, [this] { _openLink(kPasswordResetPath); });

    // Each layout is built the first time the window's width asks for it.
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    // Gives the widgets their first texts. It touches the title, the notice, both fields and all
    // three buttons, so it has to come after they have been created.
    _retranslate();
    // Without a window yet, the layout waits for the first resize or show.
    if (parentWidget())
        _applyLayout();

    activityTracker().trackScreenView(QStringLiteral("LoginPage"), QStringLiteral("login"));
}

// A part that has entered a view belongs to the page's widget tree and is deleted with it;
// deleting only parts without a parent avoids freeing one twice.
LoginPage::~LoginPage()
{
    // Never placed into a layout when the page was never sized or shown.
    for (QWidget *part : {_form, _links}) {
        if (!part->parent())
            delete part;
    }
}

// Builds the view with a brand panel on the left and a scrolling column on the right, sharing the
// width 45 to 55. _desktopSlot is left empty for _applyLayout to fill.
QWidget *LoginPage::_buildDesktopLogin()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("loginDesktop"));
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *panel = colouredPanel(AppTheme::tokens().brand, QStringLiteral("loginBrandPanel"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addStretch(1);
    panelLayout->addWidget(new SvgPicture(QStringLiteral(":/assets/logo_black.svg"), 220, panel), 0, Qt::AlignHCenter);
    panelLayout->addStretch(1);
    auto *wave = new WaveBand(QColor(255, 255, 255, 110), 120, panel);
    wave->setFixedHeight(120);
    panelLayout->addWidget(wave);
    row->addWidget(panel, 45);

    auto *scroll = new QScrollArea;
    // The holder grows with the viewport, so its stretches can centre the form; when the window is
    // too low for the form, the area scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(40, 32, 40, 32);
    outer->addStretch(1);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    auto *column = new QWidget;
    column->setMaximumWidth(500);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _desktopSlot = new QVBoxLayout(column);
    _desktopSlot->setContentsMargins(0, 0, 0, 0);
    _desktopSlot->setSpacing(24);
    // The stretch of 100 against 1 and 1 gives the column nearly all the width until its maximum
    // of 500. With 720 available its share would be about 705, so it stops at 500 and some 110
    // stays free on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    scroll->setWidget(holder);
    row->addWidget(scroll, 55);
    return view;
}

// Builds three stacked panels in a scroll area and leaves the slots for form and links empty. The
// panels get their heights in _applyLayout, as these depend on the window.
QWidget *LoginPage::_buildCompactLogin()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("loginCompact"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _compactTop = colouredPanel(AppTheme::tokens().brand, QStringLiteral("loginCompactTop"));
    auto *top = new QGridLayout(_compactTop);
    top->setContentsMargins(0, 0, 0, 0);
    auto *topWave = new WaveBand(QColor(255, 255, 255), 50, _compactTop);
    top->addWidget(topWave, 0, 0);
    // Shares grid cell 0,0 with the wave. The logo is created later, so it is drawn on top of it.
    top->addWidget(new SvgPicture(QStringLiteral(":/assets/logo_black.svg"), 200, _compactTop), 0, 0, Qt::AlignCenter);
    layout->addWidget(_compactTop);

    _compactMiddle = colouredPanel(AppTheme::tokens().surface, QStringLiteral("loginCompactMiddle"));
    auto *middle = new QHBoxLayout(_compactMiddle);
    // The form takes 65 % of the width.
    middle->addStretch(35);
    _compactFormSlot = new QVBoxLayout;
    middle->addLayout(_compactFormSlot, 130);
    middle->addStretch(35);
    layout->addWidget(_compactMiddle);

    _compactBottom = colouredPanel(AppTheme::tokens().surface, QStringLiteral("loginCompactBottom"));
    auto *bottom = new QGridLayout(_compactBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(new WaveBand(QColor(0x42, 0x42, 0x42), 60, _compactBottom), 0, 0);
    _compactLinksSlot = new QVBoxLayout;
    _compactLinksSlot->setContentsMargins(8, 0, 8, 8);
    // Lies in the same cell as the wave band, so the links appear over the dark wave, at the
    // bottom edge.
    bottom->addLayout(_compactLinksSlot, 0, 0, Qt::AlignBottom);
    layout->addWidget(_compactBottom);
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

// Runs from the constructor, on each resize and on each show, so it must be cheap when nothing
// changes: the widgets move only on the first run or when the width crosses the breakpoint.
// Otherwise the compact view just gets new heights.
void LoginPage::_applyLayout()
{
    const bool desktop = Breakpoints::isAtLeastExpanded(this);
    // _desktop starts as false, so without _applied a first run in a narrow window would pass for
    // already laid out and use _compactTop while it is still null.
    if (_applied && desktop == _desktop) {
        if (!desktop) {
            // A window 800 high gives 240, 400 and 160. The middle height is only a minimum, so a
            // taller form can still grow; the bottom never drops below 90: at a height of 400, 20
            // % would be 80, so 90 is used.
            const int h = window()->height();
            _compactTop->setFixedHeight(h * 30 / 100);
            _compactMiddle->setMinimumHeight(h * 50 / 100);
            _compactBottom->setFixedHeight(std::max(h * 20 / 100, 90));
        }
        return;
    }
    _applied = true;
    _desktop = desktop;
    // In the compact view the links lie on the dark wave and need the role meant for a dark
    // ground.
    for (QPushButton *b : {_accountLink, _resetLink})
        AppTheme::setRole(b, desktop ? "link" : "linkOnDark");
    if (desktop) {
        if (!_desktopView) {
            _desktopView = _buildDesktopLogin();
            _layouts->addWidget(_desktopView);
        }
        // Adding a widget to a layout takes it out of its former layout and parent. The fields
        // themselves move, so text already typed survives a change of layout.
        _desktopSlot->addWidget(_form);
        _desktopSlot->addWidget(_links);
        _layouts->setCurrentWidget(_desktopView);
    } else {
        if (!_compactView) {
            _compactView = _buildCompactLogin();
            _layouts->addWidget(_compactView);
        }
        _compactFormSlot->addWidget(_form);
        _compactLinksSlot->addWidget(_links);
        _layouts->setCurrentWidget(_compactView);
        _applied = true;
        // The second call finds _applied set and the layout unchanged, so it takes the early
        // branch above and sets the panel heights for the view just shown.
        _applyLayout();
    }
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _applyLayout();
}

void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Must come before the focus is set: on a page built without a parent, this is what first
    // brings the user field into the window.
    _applyLayout();
    // The page opens on its first field, not on the navigator's back control.
    if (!isAncestorOf(window()->focusWidget()))
        _user->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// Serves both the constructor and each change of locale; a new text on this page belongs here, or
// it would keep the old language.
void LoginPage::_retranslate()
{
    _title->setText(qorb::tr(QStringLiteral("Login")));
    _expiredNotice->setText(qorb::tr(QStringLiteral(
        "Your session has expired. Sign in again to send the photos you confirmed; they are kept until then.")));
    _expiredNotice->setAccessibleName(_expiredNotice->text());
    _user->setLabel(qorb::tr(QStringLiteral("Username")));
    _pass->setLabel(qorb::tr(QStringLiteral("Password")));
    const QString connectLabel = qorb::tr(QStringLiteral("Connect"));
    AppTheme::setTextWithIcon(_connect, Icons::login, connectLabel, AppTheme::tokens().onBrand);
    _accountLink->setText(qorb::tr(QStringLiteral("Don't have an account?")));
    _accountLink->setAccessibleName(_accountLink->text());
    _resetLink->setText(qorb::tr(QStringLiteral("Forgot password?")));
    _resetLink->setAccessibleName(_resetLink->text());
}

// Disabling the button also silences Enter in the fields, because that goes through click(), which
// does nothing on a disabled button.
void LoginPage::_setSigningIn(bool signingIn)
{
    _signingIn = signingIn;
    // A second press while a sign-in runs would start a second sign-in.
    _connect->setEnabled(!signingIn);
}

void LoginPage::_openLink(const char *path)
{
    // The path constants begin with a slash, so they are appended to the base address without a
    // separator.
    qorb::runDetached(openAddressOrShow(this, F::backendBaseUrl() + QString::fromLatin1(path)),
                      QStringLiteral("login link"));
}

QCoro::Task<void> LoginPage::connectPressed()
{
    // Covers direct calls, which do not pass through the disabled button.
    if (_signingIn)
        co_return;
    // Both results are taken before any return, so the password is checked even when the user name
    // fails.
    const bool userValid = _user->validate();
    const bool passValid = _pass->validate();
    Q_UNUSED(userValid);
    Q_UNUSED(passValid);
    const auto loginName = _user->value();
    const auto password = _pass->value();
    // Returning here needs no clean-up, since the signing-in state is set only further down.
    if (!loginName || !password)
        co_return;

    // The page may be destroyed while the coroutine is suspended; after the first co_await its
    // members may be used only when this pointer is not null.
    QPointer<LoginPage> self(this);
    _setSigningIn(true);
    auto context = WidgetUiContext::of(this);
    bool signedIn = false;
    try {
        signedIn = co_await odoo().login(context, *password, *loginName);
    } catch (...) {
        // An exception ends like refused credentials, with the same message on screen. Only its
        // type name goes to the log.
        qCWarning(lcLoginPage).noquote() << "Sign-in failed:" << qorb::exceptionTypeName(std::current_exception());
        signedIn = false;
    }
    if (signedIn) {
        // Awaited before navigating, so the home opens only once this call has finished. It runs
        // even if the page has gone meanwhile.
        co_await _get<DeviceManager>().createOrUpdateDevice();
        if (Navigator *navigator = RootNavigator::current()) {
            navigator->pushNamedAndRemoveUntil(QStringLiteral("/"), {},
                                               [](const QString &name) { return name == QLatin1String("/"); });
            // The home takes no press yet: the second of a double Enter was meant for this page.
            if (QWidget *home = navigator->currentPage())
                StepPressGate::holdPresses(home);
        }
    } else if (self) {
        SnackBar::show(self, qorb::tr(QStringLiteral("Incorrect credentials, please, try again.")));
    }
    // Checked anew, because the navigation above may have removed the page.
    if (self)
        self->_setSigningIn(false);
}
