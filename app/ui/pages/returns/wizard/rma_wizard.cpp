/*
 * Leads a return request from a welcome page through the form steps to confirmation and sending.
 * The steps share one Form; a page change first validates and saves the current step, if it has
 * one, then moves _currentStep, and _jumpToPage brings the stack, header, dots and focus in line
 * with it. Clicks start coroutines that hold a QPointer to the wizard and check it after waiting,
 * since the page can be gone by then. On the last page RmaConfirmView keeps its dialog open while
 * _send runs, and RmaDonePage follows only when the request was accepted.
 */
#include "ui/pages/returns/wizard/rma_wizard.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/activity_tracker.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "platform/detached_task.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/back_key.h"
#include "ui/navigation/navigator.h"
#include "logic/returns/rma_line_builder.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/entrance_animation.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/keyboard_focus.h"
#include "ui/widgets/lottie_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcRmaSteps)

namespace {

// Holds translation keys, not shown text: translated() looks them up each time the header is
// filled.
struct PageText {
    const char *title;
    const char *description;
};
// Indexed by the page's position in _pages, so the order must match the switch in _ensurePage:
// entry 2 is the delivery address text and case 2 builds the address step.
const PageText kPages[RmaWizard::pageCount] = {
    {QORB_TR_KEY("Welcome to the RMA Wizard"),
     QORB_TR_KEY("This wizard will guide you through the process of creating a Return Merchandise Authorization (RMA) request.")},
    {QORB_TR_KEY("Description"), QORB_TR_KEY("Please, introduce your problem with all possible details.")},
    {QORB_TR_KEY("Delivery Address"), QORB_TR_KEY("Please select the delivery address for your RMA request.")},
    {QORB_TR_KEY("Choose your Product(s)"), QORB_TR_KEY("Select the product(s) you wish to return or exchange.")},
    {QORB_TR_KEY("RMA Details"),
     QORB_TR_KEY("Please provide the details of your RMA request, including the reason for return or exchange.")},
    {QORB_TR_KEY("RMA Photos"), QORB_TR_KEY("Please upload any relevant photos to support your RMA request.")},
};

// One key for the whole list, markup included, so a translation has to carry the same tags. The
// constructor wraps it in its own style and div.
const char *kWelcome =
    QORB_TR_KEY("<ul><li>Select the product, quantity, and type of claim to start the process</li><li>In the comments, add any "
    "extra details that might help us understand the issue better, such as the serial number or a brief "
    "description.</li><li>Once your claim is processed and confirmed, you won’t be able to submit another claim for "
    "that specific product unit.</li><li>After submitting, you’ll be able to send us messages about your claim if you "
    "need to add more information or ask questions.</li></ul>");

QString translated(const char *key)
{
    // The keys hold characters outside ASCII, such as the curly apostrophes in kWelcome, so they
    // are read as UTF-8 before the lookup.
    return qorb::tr(QString::fromUtf8(key));
}

// The button shows just an icon, so `name` is given both to assistive tools and to the tooltip.
QPushButton *chevron(char32_t icon, const QString &fallback, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(AppTheme::iconText(icon, fallback), parent);
    button->setFont(AppTheme::iconFont(30));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(58, 50);
    button->setAutoDefault(true); // Enter presses it too
    button->setStyleSheet(QStringLiteral("QPushButton{color:white;background:transparent;border:none;}"
                                         "QPushButton:focus{border:1px solid white;border-radius:4px;}"));
    return button;
}

// The controls below `widget` that take Tab, in layout order (top to bottom, left to
// right as the layouts place them); a control's own parts are not walked.
void collectFocusable(QWidget *widget, QList<QWidget *> &out)
{
    // A hidden or disabled widget takes its whole branch out of the order. isHidden() asks for the
    // widget's own state, so a control is not dropped merely because a window above it is not on
    // screen yet.
    if (widget->isHidden() || !widget->isEnabled())
        return;
    // A widget with a focus proxy is not a stop itself, as its focus goes elsewhere; the walk goes
    // on into its children, where the proxy may sit.
    if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
        out << widget;
        return;
    }
    // Gathered in two passes: first the widgets placed by layouts, nested layouts included, in the
    // order of their items, then the direct children no layout holds. Child creation order alone
    // could differ from what the user sees.
    QList<QWidget *> children;
    std::function<void(QLayout *)> walk = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget())
                children << item->widget();
            else if (item->layout())
                walk(item->layout());
        }
    };
    if (widget->layout())
        walk(widget->layout());
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Child windows such as popups have their own Tab order, and the contains() test keeps a
        // laid-out widget from being listed twice.
        if (w && !w->isWindow() && !children.contains(w))
            children << w;
    }
    for (QWidget *child : children)
        collectFocusable(child, out);
}

} // namespace

// Each button carries the bool the dialog closes with. The meaning of true is up to the caller: on
// exit "Yes" is true, while on the final confirmation "No" is true and "Confirm request" is false.
RmaConfirmView::RmaConfirmView(const QString &title, const QString &text, const QList<QPair<QString, bool>> &buttons,
                               QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *heading = new QLabel(title, this);
    heading->setFont(AppTheme::font(20, QFont::Bold));
    auto *body = new QLabel(text, this);
    body->setWordWrap(true);
    body->setMinimumWidth(400);
    body->setMaximumWidth(480);
    layout->addWidget(heading);
    layout->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const auto &[label, answer] : buttons) {
        auto *button = new QPushButton(label, this);
        button->setAutoDefault(true);
        const bool value = answer;
        connect(button, &QPushButton::clicked, this, [this, value] {
            // A click that was already on its way when the work began must not start it again or
            // close the dialog under it.
            if (_working)
                return;
            // Only the answer named in setWork starts the work; another answer closes the dialog
            // at once. The work is passed as a copy, so the running coroutine does not depend on
            // this view for it.
            if (_work && value == _workAnswer)
                qorb::runDetached(_run(this, _work, value), QStringLiteral("return request"));
            else
                closeDialog(this, value);
        });
        _buttons.append({button, answer});
        row->addWidget(button);
    }
    layout->addLayout(row);
}

void RmaConfirmView::setDefaultAnswer(bool answer)
{
    // Just remembered here and applied in showEvent. Without a call, no button is made the
    // default.
    _defaultAnswer = answer;
}

void RmaConfirmView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set once the view sits in its dialog, where a default button means something.
    for (const auto &[button, value] : _buttons) {
        if (_defaultAnswer && value == *_defaultAnswer) {
            button->setDefault(true);
            button->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Must be set before the user can click. `answer` is the button value that triggers the work, and
// the dialog closes with that same value once the work ends, whether or not it succeeded.
void RmaConfirmView::setWork(bool answer, std::function<QCoro::Task<void>()> work)
{
    _workAnswer = answer;
    _work = std::move(work);
}

bool RmaConfirmView::eventFilter(QObject *watched, QEvent *event)
{
    // While the work runs, Esc and the window's close control leave the dialog open.
    if (_working && watched == window()) {
        // A close event starts out accepted, so swallowing it is not enough: it must be ignored as
        // well for the window to stay open.
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // Swallowed before the dialog sees it, as a QDialog rejects itself on Esc.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs the work with the dialog locked, then unlocks and closes it. The view is held by QPointer
// because it can be destroyed while the work is awaited.
QCoro::Task<void> RmaConfirmView::_run(QPointer<RmaConfirmView> self, std::function<QCoro::Task<void>()> work,
                                       bool answer)
{
    self->_working = true;
    for (const auto &[button, value] : self->_buttons)
        button->setEnabled(false);
    // A view without a parent is its own window and has no dialog to hold open. The filter is not
    // removed afterwards; it lets events pass again as soon as _working is false.
    if (self->window() != self)
        self->window()->installEventFilter(self);
    // A failure is kept rather than thrown on at once, so that the dialog is unlocked and closed
    // first in either case.
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->_working = false;
        for (const auto &[button, value] : self->_buttons)
            button->setEnabled(true);
        // Closes with the answer even after a failure, so the result of the dialog says what was
        // clicked, not what the work achieved. _next learns that through its shared `created`
        // value.
        closeDialog(self, answer);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The closing page after an accepted request. Its button closes the dialog it sits in and then
// moves the navigator to the home route.
RmaDonePage::RmaDonePage(Navigator *navigator, QWidget *parent) : QWidget(parent), _navigator(navigator)
{
    setObjectName(QStringLiteral("rmaDonePage"));
    setStyleSheet(QStringLiteral("#rmaDonePage{background:white;border-radius:20px;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addStretch(1);
    auto *title = new FitLabel(translated("Return placed!"), this);
    title->setFit(1, 20, 35);
    title->setWeight(QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *animation = new LottieView(QStringLiteral(":/assets/lottie/order_done.json"), this);
    animation->setFixedHeight(250);
    animation->setRepeat(false);
    animation->play();
    layout->addWidget(animation);
    auto *text = new FitLabel(
        translated("Your submission is complete. Our team will begin verifying the provided data and photos immediately. "
           "Please stay alert for any app notifications or emails, as we may need you to clarify details. This will "
           "help ensure that your Return is processed as quickly and securely as possible."),
        this);
    text->setFit(6, 10, 12);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addSpacing(20);
    auto *home = new QPushButton(this);
    AppTheme::setTextWithIcon(home, 0xF015, translated("Go to Home"), AppTheme::tokens().onBrand);
    AppTheme::setRole(home, "primary");
    connect(home, &QPushButton::clicked, this, [this] {
        // Copied to a local first, because closing the dialog can end this page and its members
        // with it.
        QPointer<Navigator> navigator = _navigator;
        closeDialog(this, true);
        if (navigator)
            navigator->pushNamedAndRemoveUntil(QStringLiteral("/"), {}, [](const QString &name) {
                return name == QStringLiteral("/");
            });
    });
    layout->addWidget(home);
    layout->addStretch(1);
}

// Builds the whole frame, but of the pages only the welcome text; the others start as empty
// placeholders. The form is created first, as each later step is given a pointer to it.
RmaWizard::RmaWizard(qint64 orderId, QString orderName, QWidget *parent)
    : QWidget(parent), _orderId(orderId), _orderName(std::move(orderName)), _form(new Form(this))
{
    setObjectName(QStringLiteral("rmaWizard"));
    // Leaving asks first: the close button and Esc, never a back control of the navigator.
    setProperty(Navigator::ownBackProperty, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("rmaWizardHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#rmaWizardHeader{background:#263238;} QLabel{color:white;}"));
    header->setFixedHeight(220);
    QPalette onDark = header->palette();
    onDark.setColor(QPalette::WindowText, Qt::white);
    auto *h = new QVBoxLayout(header);
    h->setContentsMargins(16, 0, 8, 12);
    auto *toolbar = new QWidget(header);
    toolbar->setFixedHeight(56);
    auto *top = new QHBoxLayout(toolbar);
    top->setContentsMargins(0, 0, 0, 0);
    auto *toolbarTitle = new FitLabel(QString(), toolbar);
    toolbarTitle->setObjectName(QStringLiteral("rmaWizardToolbarTitle"));
    toolbarTitle->setFit(1, 12, 20);
    toolbarTitle->setWeight(QFont::Bold);
    toolbarTitle->setPalette(onDark);
    // The large title says the same: assistive tools read that one.
    AppTheme::markDecorative(toolbarTitle);
    // Starts fully transparent, with no animation, to match the expanded header in which the large
    // title shows.
    EntranceAnimation::fadeTo(toolbarTitle, 0.0, 0);
    _toolbarTitle = toolbarTitle;
    top->addWidget(toolbarTitle, 1);
    auto *close = new QPushButton(AppTheme::iconText(0xF00D, QStringLiteral("✕")), toolbar);
    close->setObjectName(QStringLiteral("rmaWizardClose"));
    close->setFont(AppTheme::iconFont(22));
    close->setFixedSize(48, 48);
    close->setAutoDefault(true);
    close->setAccessibleName(translated("Close"));
    close->setToolTip(translated("Close"));
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;background:transparent;border:none;}"
                                        "QPushButton:focus{border:1px solid white;border-radius:4px;}"));
    connect(close, &QPushButton::clicked, this, [this] { qorb::runDetached(closeClick(), QStringLiteral("rma exit")); });
    top->addWidget(close);
    h->addWidget(toolbar);
    h->addStretch(1);
    _title = new QLabel(header);
    _title->setObjectName(QStringLiteral("rmaWizardTitle"));
    _title->setFont(AppTheme::font(25, QFont::Bold));
    _title->setAlignment(Qt::AlignCenter);
    _description = new QLabel(header);
    _description->setObjectName(QStringLiteral("rmaWizardDescription"));
    _description->setFont(AppTheme::font(14));
    _description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _description->setWordWrap(true);
    h->addWidget(_title);
    h->addWidget(_description);
    h->addStretch(1);
    layout->addWidget(header);

    _pages = new QStackedWidget(this);
    // A plain view, not an RmaStep, so _steps has no entry for page 0 and _next leaves that page
    // without validating.
    auto *welcome = new HtmlView;
    welcome->setObjectName(QStringLiteral("rmaWelcome"));
    welcome->setHtml(QStringLiteral("<style>ul{margin-left:10px;margin-right:10px;} li{margin-left:10px;margin-right:10px;}"
                                    "</style><div style='font-size:12px'>")
                     + translated(kWelcome) + QStringLiteral("</div>"));
    welcome->setAccessibleName(translated(kPages[0].title));
    welcome->setFrameShape(QFrame::NoFrame);
    welcome->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    welcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *welcomePage = new QWidget;
    auto *w = new QVBoxLayout(welcomePage);
    w->setContentsMargins(20, 20, 20, 20);
    w->addWidget(welcome);
    w->addStretch(1);
    _pages->addWidget(_wrapPage(welcomePage, 0));
    EntranceAnimation::fadeUp(welcome, 1500);
    // Placeholders keep the stack index equal to the step number from the start. _ensurePage swaps
    // in the real step on the first visit, so a list is not loaded before its page is reached.
    for (int i = 1; i < pageCount; ++i)
        _pages->addWidget(_wrapPage(new QWidget, i));
    layout->addWidget(_pages, 1);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("rmaWizardError"));
    _error->setWordWrap(true);
    AppTheme::setRole(_error, "error");
    _error->setContentsMargins(15, 4, 15, 4);
    // A hidden label takes no room in the layout, so the pages get the full height until there is
    // an error.
    _error->hide();
    layout->addWidget(_error);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("rmaWizardBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#rmaWizardBar{background:black;}"));
    bar->setFixedHeight(60);
    auto *b = new QHBoxLayout(bar);
    b->setContentsMargins(8, 0, 8, 0);
    auto *previous = chevron(0xF053, QStringLiteral("‹"), translated("Previous"), bar);
    auto *next = chevron(0xF054, QStringLiteral("›"), translated("Next"), bar);
    previous->setObjectName(QStringLiteral("rmaWizardPrevious"));
    next->setObjectName(QStringLiteral("rmaWizardNext"));
    // Both arrows ask the same gate, which _jumpToPage updates on a page change. The gate is asked
    // here and not in previousStepClick or nextStepClick, so a direct call to those goes past it.
    connect(previous, &QPushButton::clicked, this, [this] {
        if (_gate.take())
            qorb::runDetached(previousStepClick(), QStringLiteral("rma previous"));
    });
    connect(next, &QPushButton::clicked, this, [this] {
        if (_gate.take())
            qorb::runDetached(nextStepClick(), QStringLiteral("rma next"));
    });
    b->addWidget(previous);
    b->addStretch(1);
    // One dot per page; width and colour come from _showHeader, which indexes this list up to
    // pageCount and so may run only after this loop.
    for (int i = 0; i < pageCount; ++i) {
        auto *dot = new QLabel(bar);
        dot->setFixedHeight(8);
        _dots.append(dot);
        b->addWidget(dot);
    }
    b->addStretch(1);
    b->addWidget(next);
    layout->addWidget(bar);
    _closeButton = close;
    _previousButton = previous;
    _nextButton = next;

    // A stale error under a field goes as soon as its value passes.
    connect(_form, &Form::changed, this, [this](const QString &name) {
        // Only a field that already shows an error is checked again. One without an error is left
        // alone, so it does not turn red while the user is still typing in it.
        FormField *field = _form->field(name);
        if (field && !field->errorText().isEmpty())
            field->validate();
    });

    BackKey::install(this, [this] { qorb::runDetached(closeClick(), QStringLiteral("rma exit")); });

    activityTracker().trackScreenView(QStringLiteral("RmaWizard"), QStringLiteral("rma_wizard"));
    _showHeader();
    qCDebug(lcRmaSteps) << "RmaWizard created for order" << _orderId << "page" << _pages->currentIndex() << "step"
                        << _currentStep;
}

// Puts a page in its own scroll area, which lets each page keep its own scroll bar, and records
// that area under the page's index for _ensurePage and _jumpToPage.
QWidget *RmaWizard::_wrapPage(QWidget *page, int index)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rmaWizardPage%1").arg(index));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area itself is no stop for the keyboard; focus belongs to the controls inside it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(page);
    _scrolls[std::size_t(index)] = scroll;
    // Pages out of view can also move their scroll bar, for instance when _jumpToPage resets one
    // before showing it. Only the page in view may collapse the header.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, index](int offset) {
        if (index == _pages->currentIndex())
            _setCollapsed(offset > 0);
    });
    return scroll;
}

// The Tab order is close, the current page's controls, previous, next. The three fixed buttons are
// part of it on every page, and _jumpToPage relies on that count and on close being first.
QList<QWidget *> RmaWizard::focusOrder() const
{
    QList<QWidget *> order{_closeButton};
    if (auto *scroll = qobject_cast<QScrollArea *>(_pages->currentWidget()); scroll && scroll->widget())
        collectFocusable(scroll->widget(), order);
    order << _previousButton << _nextButton;
    return order;
}

// Computed anew on each Tab press, so controls that appeared, vanished or were disabled since the
// last one are taken into account. Qt's own order is used when moveAlong does not move the focus.
bool RmaWizard::focusNextPrevChild(bool next)
{
    return KeyboardFocus::moveAlong(focusOrder(), next) || QWidget::focusNextPrevChild(next);
}

void RmaWizard::_setCollapsed(bool collapsed)
{
    // Scrolling reports every new offset; without this check the two fades would start over each
    // time.
    if (collapsed == _isCollapsed)
        return;
    _isCollapsed = collapsed;
    // One title at a time: the header's large title gives way to the toolbar's, in its place
    // even when its entrance is cut short.
    for (auto *entrance : _title->findChildren<QVariantAnimation *>(QString::fromLatin1(EntranceAnimation::kObjectName),
                                                                    Qt::FindDirectChildrenOnly))
        entrance->setCurrentTime(entrance->duration());
    EntranceAnimation::fadeTo(_toolbarTitle, collapsed ? 1.0 : 0.0, 200);
    EntranceAnimation::fadeTo(_title, collapsed ? 0.0 : 1.0, 200);
}

QString RmaWizard::errorText() const
{
    // isVisible() is also false while the wizard itself is not on screen, and the result is then
    // empty even if an error text is set.
    return _error->isVisible() ? _error->text() : QString();
}

// An empty text clears the message and hides the label.
void RmaWizard::_setError(const QString &text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// Reads the page from the stack, not from _currentStep, so the stack has to be switched before
// this is called.
void RmaWizard::_showHeader()
{
    const int page = _pages->currentIndex();
    const QString title = translated(kPages[page].title);
    _title->setText(title);
    _description->setText(translated(kPages[page].description));
    static_cast<FitLabel *>(_toolbarTitle)->setText(title);
    // The entrance plays once per page change; a repeated call for the same page just refreshes
    // the texts.
    if (page != _shownPage) {
        _shownPage = page;
        EntranceAnimation::fadeUp(_title, 800);
        EntranceAnimation::fadeUp(_description, 1000);
    }
    for (int i = 0; i < pageCount; ++i) {
        // The current page's dot is 24 wide in the brand colour, the others 8 wide and white.
        _dots[i]->setFixedWidth(i == page ? 24 : 8);
        _dots[i]->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                                    .arg(i == page ? AppTheme::tokens().brand.name() : QStringLiteral("white")));
    }
}

// Builds a step on its first visit and does nothing later, which is what keeps entered values and
// loaded lists when the user goes back and forth. Page 0 has no step to build.
void RmaWizard::_ensurePage(int index)
{
    if (index == 0 || _steps[std::size_t(index)])
        return;
    RmaStep *step = nullptr;
    switch (index) {
    case 1: step = new RmaDescriptionWidget(_form); break;
    case 2: step = new RmaDeliveryAddressSelectionWidget(_form, _orderId); break;
    case 3: step = new RmaSelectableProductsWidget(_form, _orderId); break;
    case 4: step = new RmaDetailsWidget(_form); break;
    default: step = new RmaPhotosWidget(_form); break;
    }
    // takeWidget() hands the placeholder over to the caller, so it has to be disposed of here. The
    // new step is created without a parent and becomes the scroll area's with setWidget().
    disposeWidget(_scrolls[std::size_t(index)]->takeWidget());
    _scrolls[std::size_t(index)]->setWidget(step);
    _steps[std::size_t(index)] = step;
}

// Shows the page for _currentStep, which the caller has already changed. The step must exist
// before its scroll area is shown and searched for focus.
void RmaWizard::_jumpToPage()
{
    _ensurePage(_currentStep);
    QScrollArea *scroll = _scrolls[std::size_t(_currentStep)];
    // Done while the old page is still current, so the scroll handler ignores it; the header is
    // therefore expanded by the explicit _setCollapsed(false) below.
    scroll->verticalScrollBar()->setValue(0);
    _pages->setCurrentIndex(_currentStep);
    _setCollapsed(false);
    _showHeader();
    _gate.stepChanged();
    _gate.holdStep(scroll);
    // Focus goes to the step's first control; a step that still loads holds it until its
    // first control shows.
    KeyboardFocus::focusFirstStop(scroll->widget(), [self = QPointer(this)]() -> QWidget * {
        // This may be asked again later while the step loads, so the wizard is looked up through a
        // QPointer.
        const QList<QWidget *> order = self ? self->focusOrder() : QList<QWidget *>();
        // Three entries are the fixed buttons alone, meaning the page has no control yet. With
        // four or more, order[0] is the close button and order[1] the page's first control.
        return order.size() > 3 ? order[1] : nullptr;
    });
}

QCoro::Task<void> RmaWizard::nextStepClick()
{
    // The coroutine gets the wizard as a QPointer parameter, kept in its frame, so it can tell
    // after a wait whether the page still exists. The other public entries below do the same.
    return _next(this);
}

QCoro::Task<void> RmaWizard::previousStepClick()
{
    return _previous(this);
}

QCoro::Task<void> RmaWizard::closeClick()
{
    return _close(this);
}

QCoro::Task<bool> RmaWizard::createRma(std::optional<QVariantMap> values)
{
    return _create(this, std::move(values));
}

// Moves one page on, or on the last page asks for confirmation and sends. A step that does not
// validate or save keeps the user where they are.
QCoro::Task<void> RmaWizard::_next(QPointer<RmaWizard> self)
{
    const int last = pageCount - 1;
    RmaStep *state = self->_steps[std::size_t(self->_currentStep)];
    if (self->_currentStep < last) {
        // The normal case for the welcome page, which has no step behind it.
        if (!state) {
            qCWarning(lcRmaSteps).noquote() << QStringLiteral("No current state for step %1, jumping to next step without validation.")
                                                   .arg(self->_currentStep);
            ++self->_currentStep;
            self->_jumpToPage();
            co_return;
        }
        LoadingOverlay::show(self);
        bool moved = false;
        try {
            // save() runs only after validateStep() has passed; if either says no, `moved` stays
            // false.
            if (state->validateStep()) {
                QCoro::Task<bool> saving = state->save();
                moved = co_await std::move(saving);
            }
        } catch (...) {
            LoadingOverlay::hide();
            throw;
        }
        // Hidden before the check on `self`, so the overlay goes away even if the wizard was
        // closed during the save.
        LoadingOverlay::hide();
        if (!self)
            co_return;
        if (moved) {
            ++self->_currentStep;
            self->_jumpToPage();
        } else {
            qCInfo(lcRmaSteps) << "Step" << self->_currentStep << "stays: not valid";
        }
        co_return;
    }

    bool finished = false;
    // The last page goes through the same validate and save, and this save provides the values
    // that _send reads from the form.
    if (state && state->validateStep()) {
        QCoro::Task<bool> saving = state->save();
        finished = co_await std::move(saving);
    }
    if (!finished) {
        qCInfo(lcRmaSteps) << "Last step stays: not valid";
        co_return;
    }
    if (!self)
        co_return;
    // The values are the reverse of what the labels suggest: "No" answers true and "Confirm
    // request" answers false. setWork and the check of `*answer` below both depend on this.
    auto *confirm = new RmaConfirmView(
        translated("RMA Wizard finalized"),
        translated("You have just completed the final step of the wizard. Please confirm, and we will start working on your "
           "request immediately!"),
        {{translated("No"), true}, {translated("Confirm request"), false}});
    // "Confirm request" sends the request while the dialog stays open with its buttons disabled.
    auto created = std::make_shared<std::optional<bool>>();
    // `created` is shared between this coroutine and the work, so it outlives whichever ends
    // first. It stays empty if the work never ran or threw, and otherwise holds whether the
    // request was accepted.
    confirm->setWork(false, [self, created] { return _send(self, created); });
    QCoro::Task<std::optional<bool>> asking = openDialog<bool>(self, confirm);
    const std::optional<bool> answer = co_await std::move(asking);
    // "Confirm request" with an accepted request gives answer false and created true, and goes on.
    // "No" gives true, a dismissed dialog gives no answer and a failed request gives created
    // false; each of these leaves the user on the last page, with their entries kept.
    if (!self || !answer || *answer || !created->value_or(false))
        co_return;
    DialogOptions options;
    options.isDismissible = false;
    QCoro::Task<std::optional<bool>> done = openDialog<bool>(self, new RmaDonePage(Navigator::of(self)), options);
    co_await std::move(done);
    LoadingOverlay::hide();
}

// The work behind "Confirm request". It writes the outcome to `created` instead of returning it,
// because the dialog passes on nothing but the clicked answer.
QCoro::Task<void> RmaWizard::_send(QPointer<RmaWizard> self, std::shared_ptr<std::optional<bool>> created)
{
    if (!self)
        co_return;
    LoadingOverlay::show(self);
    try {
        // Stays empty when the form was never saved, which _create turns down without sending
        // anything.
        std::optional<QVariantMap> values;
        if (self->_form->hasSaved())
            values = self->_form->savedValues();
        QCoro::Task<bool> creating = self->createRma(std::move(values));
        *created = co_await std::move(creating);
    } catch (...) {
        // _create turns standard exceptions into a false result, so this is for whatever else gets
        // through: the overlay must not stay up over the page.
        LoadingOverlay::hide();
        throw;
    }
    LoadingOverlay::hide();
}

// Going back asks the same of a step as going forward: it must validate and save, or the page
// stays. There is nothing before page 0.
QCoro::Task<void> RmaWizard::_previous(QPointer<RmaWizard> self)
{
    if (self->_currentStep == 0)
        co_return;
    RmaStep *state = self->_steps[std::size_t(self->_currentStep)];
    bool valid = false;
    if (state && state->validateStep()) {
        QCoro::Task<bool> saving = state->save();
        valid = co_await std::move(saving);
    }
    if (valid) {
        if (!self)
            co_return;
        --self->_currentStep;
        self->_jumpToPage();
        co_return;
    }
    // The wizard may have gone during the save, in which case -1 is logged in place of the step.
    qCInfo(lcRmaSteps) << "Step" << (self ? self->_currentStep : -1) << "stays: not valid";
}

// Asks before leaving, and pops the page only on "Yes", which is the true answer here. Dismissing
// the question counts as staying.
QCoro::Task<void> RmaWizard::_close(QPointer<RmaWizard> self)
{
    auto *view = new RmaConfirmView(translated("Exiting RMA Wizard"), translated("Are you sure you want to cancel your RMA wizard?"),
                                    {{translated("Yes"), true}, {translated("No"), false}});
    // Enter right after Esc keeps the return.
    view->setDefaultAnswer(false);
    QCoro::Task<std::optional<bool>> asking = openDialog<bool>(self, view);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !answer || !*answer)
        co_return;
    Navigator *navigator = Navigator::of(self);
    // Another page may have come to the front while the question was open; pop() would then remove
    // that one instead.
    if (navigator && navigator->currentPage() == self)
        navigator->pop();
}

// Turns the saved form values into return lines and sends them. Returns true only for an accepted
// request; a rejected or failed one leaves its reason in the error label under the pages.
QCoro::Task<bool> RmaWizard::_create(QPointer<RmaWizard> self, std::optional<QVariantMap> values)
{
    // Clears the message of an earlier attempt, so that a retry does not run under an old error.
    self->_setError({});
    if (!values) {
        qCWarning(lcRmaSteps) << "createRma without form values";
        co_return false;
    }
    QString reason;
    try {
        const auto &partner = odoo().loggedInPartner().value();
        RmaLineContext context{self->_orderId, self->_orderName, partner ? std::optional(partner->id) : std::nullopt};
        QList<QVariantMap> lines = RmaLineBuilder::build(*values, context);
        // Without this check a form with all quantities at 0 would go out as a request with no
        // lines.
        if (lines.isEmpty())
            throw RmaLineError("No product with a quantity above 0");
        const qint64 orderId = self->_orderId;
        QCoro::Task<bool> sending = rmaManager().createRma(lines, orderId);
        const bool sent = co_await std::move(sending);
        if (sent)
            co_return true;
        // A refusal without an exception brings no reason of its own, so a general one is shown.
        reason = translated("The request was not accepted. Please try again.");
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    qCCritical(lcRmaSteps).noquote() << "Error creating RMA: " + reason;
    // The log line above is written in any case, but the label exists only as long as the wizard
    // does, and it may have closed while the request was under way.
    if (self)
        self->_setError(translated("Error creating RMA: ") + reason);
    co_return false;
}
