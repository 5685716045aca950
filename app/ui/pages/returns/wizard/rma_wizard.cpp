#include "ui/pages/returns/wizard/rma_wizard.h"

#include "logic/activity_tracker.h"
#include "logic/odoo_manager.h"
#include "logic/rma_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/returns/wizard/rma_line_builder.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/lottie_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcRmaSteps)

namespace {

struct PageText {
    const char *title;
    const char *description;
};
const PageText kPages[RmaWizard::pageCount] = {
    {"Welcome to the RMA Wizard",
     "This wizard will guide you through the process of creating a Return Merchandise Authorization (RMA) request."},
    {"Description", "Please, introduce your problem with all possible details."},
    {"Delivery Address", "Please select the delivery address for your RMA request."},
    {"Choose your Product(s)", "Select the product(s) you wish to return or exchange."},
    {"RMA Details",
     "Please provide the details of your RMA request, including the reason for return or exchange."},
    {"RMA Photos", "Please upload any relevant photos to support your RMA request."},
};

const char *kWelcome =
    "<ul><li>Select the product, quantity, and type of claim to start the process</li><li>In the comments, add any "
    "extra details that might help us understand the issue better, such as the serial number or a brief "
    "description.</li><li>Once your claim is processed and confirmed, you won’t be able to submit another claim for "
    "that specific product unit.</li><li>After submitting, you’ll be able to send us messages about your claim if you "
    "need to add more information or ask questions.</li></ul>";

QString translated(const char *key)
{
    return qorb::tr(QString::fromUtf8(key));
}

QPushButton *chevron(const QString &glyph, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(58, 50);
    button->setStyleSheet(QStringLiteral("QPushButton{color:white;background:transparent;border:none;font-size:40px;}"
                                         "QPushButton:focus{border:1px solid white;}"));
    return button;
}

} // namespace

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
    body->setMaximumWidth(480);
    layout->addWidget(heading);
    layout->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const auto &[label, answer] : buttons) {
        auto *button = new QPushButton(label, this);
        const bool value = answer;
        connect(button, &QPushButton::clicked, this, [this, value] { closeDialog(this, value); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

RmaDonePage::RmaDonePage(QWidget *parent) : QWidget(parent)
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
        Navigator *navigator = nullptr;
        if (QWidget *opener = parentWidget())
            navigator = Navigator::of(opener->parentWidget() ? opener->parentWidget() : opener);
        closeDialog(this, true);
        if (navigator)
            navigator->pushNamedAndRemoveUntil(QStringLiteral("/"), {}, [](const QString &name) {
                return name == QStringLiteral("/");
            });
    });
    layout->addWidget(home);
    layout->addStretch(1);
}

RmaWizard::RmaWizard(qint64 orderId, QString orderName, QWidget *parent)
    : QWidget(parent), _orderId(orderId), _orderName(std::move(orderName)), _form(new Form(this))
{
    setObjectName(QStringLiteral("rmaWizard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("rmaWizardHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#rmaWizardHeader{background:#263238;} QLabel{color:white;}"));
    header->setFixedHeight(220);
    auto *h = new QVBoxLayout(header);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("✕"), header);
    close->setAccessibleName(translated("Close"));
    close->setToolTip(translated("Close"));
    close->setStyleSheet(QStringLiteral("QPushButton{color:white;background:transparent;border:none;font-size:22px;}"
                                        "QPushButton:focus{border:1px solid white;}"));
    connect(close, &QPushButton::clicked, this, [this] { closeClick(); });
    top->addWidget(close);
    h->addLayout(top);
    h->addStretch(1);
    _title = new QLabel(header);
    _title->setFont(AppTheme::font(25, QFont::Bold));
    _title->setAlignment(Qt::AlignCenter);
    _description = new QLabel(header);
    _description->setFont(AppTheme::font(14));
    _description->setAlignment(Qt::AlignCenter);
    _description->setWordWrap(true);
    h->addWidget(_title);
    h->addWidget(_description);
    h->addStretch(1);
    layout->addWidget(header);

    _pages = new QStackedWidget(this);
    auto *welcome = new HtmlView(_pages);
    welcome->setHtml(QStringLiteral("<div style='font-size:12px'>") + translated(kWelcome) + QStringLiteral("</div>"));
    welcome->setAccessibleName(translated(kPages[0].title));
    welcome->setContentsMargins(20, 20, 20, 20);
    welcome->setFrameShape(QFrame::NoFrame);
    _pages->addWidget(welcome);
    for (int i = 1; i < pageCount; ++i)
        _pages->addWidget(new QWidget(_pages));
    layout->addWidget(_pages, 1);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("rmaWizardError"));
    _error->setWordWrap(true);
    AppTheme::setRole(_error, "fieldError");
    _error->setContentsMargins(15, 4, 15, 4);
    _error->hide();
    layout->addWidget(_error);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("rmaWizardBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#rmaWizardBar{background:black;}"));
    bar->setFixedHeight(60);
    auto *b = new QHBoxLayout(bar);
    b->setContentsMargins(8, 0, 8, 0);
    auto *previous = chevron(QStringLiteral("‹"), translated("Previous"), bar);
    auto *next = chevron(QStringLiteral("›"), translated("Next"), bar);
    connect(previous, &QPushButton::clicked, this, [this] { previousStepClick(); });
    connect(next, &QPushButton::clicked, this, [this] { nextStepClick(); });
    b->addWidget(previous);
    b->addStretch(1);
    for (int i = 0; i < pageCount; ++i) {
        auto *dot = new QLabel(bar);
        dot->setFixedHeight(8);
        _dots.append(dot);
        b->addWidget(dot);
    }
    b->addStretch(1);
    b->addWidget(next);
    layout->addWidget(bar);

    activityTracker().trackScreenView(QStringLiteral("RmaWizard"), QStringLiteral("rma_wizard"));
    _showHeader();
    qCDebug(lcRmaSteps) << "RmaWizard created for order" << _orderId << "page" << _pages->currentIndex() << "step"
                        << _currentStep;
}

QString RmaWizard::errorText() const
{
    return _error->isVisible() ? _error->text() : QString();
}

void RmaWizard::_setError(const QString &text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

void RmaWizard::_showHeader()
{
    const int page = _pages->currentIndex();
    _title->setText(translated(kPages[page].title));
    _description->setText(translated(kPages[page].description));
    for (int i = 0; i < pageCount; ++i) {
        _dots[i]->setFixedWidth(i == page ? 24 : 8);
        _dots[i]->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                                    .arg(i == page ? AppTheme::tokens().brand.name() : QStringLiteral("white")));
    }
}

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
    QWidget *old = _pages->widget(index);
    _pages->insertWidget(index, step);
    _pages->removeWidget(old);
    delete old;
    _steps[std::size_t(index)] = step;
}

void RmaWizard::_jumpToPage()
{
    _ensurePage(_currentStep);
    _pages->setCurrentIndex(_currentStep);
    _showHeader();
}

QCoro::Task<void> RmaWizard::nextStepClick()
{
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

QCoro::Task<void> RmaWizard::_next(QPointer<RmaWizard> self)
{
    const int last = pageCount - 1;
    RmaStep *state = self->_steps[std::size_t(self->_currentStep)];
    if (self->_currentStep < last) {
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
            if (state->validateStep()) {
                QCoro::Task<bool> saving = state->save();
                moved = co_await std::move(saving);
            }
        } catch (...) {
            LoadingOverlay::hide();
            throw;
        }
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
    auto *confirm = new RmaConfirmView(
        translated("RMA Wizard finalized"),
        translated("You have just completed the final step of the wizard. Please confirm, and we will start working on your "
           "request immediately!"),
        {{translated("No"), true}, {translated("Confirm request"), false}});
    QCoro::Task<std::optional<bool>> asking = openDialog<bool>(self, confirm);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !answer || *answer)
        co_return;
    LoadingOverlay::show(self);
    bool created = false;
    try {
        std::optional<QVariantMap> values;
        if (self->_form->hasSaved())
            values = self->_form->savedValues();
        QCoro::Task<bool> creating = self->createRma(std::move(values));
        created = co_await std::move(creating);
    } catch (...) {
        LoadingOverlay::hide();
        throw;
    }
    LoadingOverlay::hide();
    if (!created || !self)
        co_return;
    DialogOptions options;
    options.isDismissible = false;
    QCoro::Task<std::optional<bool>> done = openDialog<bool>(self, new RmaDonePage, options);
    co_await std::move(done);
    LoadingOverlay::hide();
}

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
    qCInfo(lcRmaSteps) << "Step" << (self ? self->_currentStep : -1) << "stays: not valid";
}

QCoro::Task<void> RmaWizard::_close(QPointer<RmaWizard> self)
{
    auto *view = new RmaConfirmView(translated("Exiting RMA Wizard"), translated("Are you sure you want to cancel your RMA wizard?"),
                                    {{translated("Yes"), true}, {translated("No"), false}});
    QCoro::Task<std::optional<bool>> asking = openDialog<bool>(self, view);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !answer || !*answer)
        co_return;
    if (Navigator *navigator = Navigator::of(self))
        navigator->pop();
}

QCoro::Task<bool> RmaWizard::_create(QPointer<RmaWizard> self, std::optional<QVariantMap> values)
{
    if (!values) {
        qCWarning(lcRmaSteps) << "createRma without form values";
        co_return false;
    }
    QString reason;
    try {
        const auto &partner = odoo().loggedInPartner().value();
        RmaLineContext context{self->_orderId, self->_orderName, partner ? std::optional(partner->id) : std::nullopt};
        QList<QVariantMap> lines = RmaLineBuilder::build(*values, context);
        if (lines.isEmpty())
            throw RmaLineError("No product with a quantity above 0");
        const qint64 orderId = self->_orderId;
        QCoro::Task<bool> sending = rmaManager().createRma(lines, orderId);
        const bool sent = co_await std::move(sending);
        if (sent)
            co_return true;
        reason = translated("The request was not accepted. Please try again.");
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    qCCritical(lcRmaSteps).noquote() << "Error creating RMA: " + reason;
    if (self)
        self->_setError(translated("Error creating RMA: ") + reason);
    co_return false;
}
