/*
 * Builds the shared parts around the order wizard's steps: a black footer with arrows, a label and
 * step dots, a titled question view, and the switch between the two looks of the header. The
 * footer does not change its step itself. A press that passes the gate goes out as a signal, and
 * the footer moves only when its owner calls setState, which stores the state, rebuilds the dots
 * and places everything again. The alert applies its default button when it is shown, so the
 * button has to be named before that.
 */
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/widgets/widget_disposal.h"

#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int footerHeight = 60;
constexpr int contentMaxWidth = 960;

// The glyph says little to a screen reader, so the translated name serves as both accessible name
// and tooltip. The style removes the border, which is why focus draws its own ring; radius 29 is
// half of 58 and makes it a circle.
QPushButton *arrowButton(const QString &objectName, const QString &name, const QString &glyph, QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(58, 58);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: transparent; font-size: 26px; }"
                                         "QPushButton:focus { border: 1px solid white; border-radius: 29px; }"));
    return button;
}
} // namespace

ResponsiveOrderWizardFooter::ResponsiveOrderWizardFooter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("orderWizardFooter"));
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // black set below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFixedHeight(footerHeight);

    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("order-wizard-footer-content"));
    _back = arrowButton(QStringLiteral("order-wizard-footer-back"), qorb::tr(QStringLiteral("Back")),
                        QStringLiteral("‹"), _content);
    _next = arrowButton(QStringLiteral("order-wizard-footer-continue"), qorb::tr(QStringLiteral("Next")),
                        QStringLiteral("›"), _content);
    _label = new FitLabel(QString(), _content);
    _label->setObjectName(QStringLiteral("orderWizardFooterLabel"));
    _label->setFit(1, 10, 13);
    _label->setStyleSheet(QStringLiteral("color: white;"));
    // The dots sit in a box of their own, so that they can be centred as one block from the box's
    // size hint.
    _dotsBox = new QWidget(_content);
    _dots = new QHBoxLayout(_dotsBox);
    _dots->setContentsMargins(0, 0, 0, 0);
    _dots->setSpacing(4);
    // A press counts for the step it was meant for: not for the one it brought up.
    connect(_back, &QPushButton::clicked, this, [this] {
        if (_gate.take())
            Q_EMIT backRequested();
    });
    connect(_next, &QPushButton::clicked, this, [this] {
        if (_gate.take())
            Q_EMIT nextRequested();
    });
}

// Counts from zero, unlike the text read to the user: step 0 gives "order-wizard-footer-step-0"
// and is announced as "Step 1".
QString ResponsiveOrderWizardFooter::stepActionKey(int step)
{
    return QStringLiteral("order-wizard-footer-step-") + QString::number(step);
}

// With currentStep 2 and highestSavedStep 3, dots 0, 1 and 3 can be chosen and dot 4 cannot. The
// default highestSavedStep of -1 allows none.
bool ResponsiveOrderWizardFooter::isDotTappable(const State &state, int step)
{
    return step != state.currentStep && step <= state.highestSavedStep;
}

void ResponsiveOrderWizardFooter::setState(const State &state)
{
    // Compared before _state is overwritten. A call that only changes the label or the saved step
    // does not tell the gate of a new step.
    if (state.currentStep != _state.currentStep)
        _gate.stepChanged();
    _state = state;
    _back->setVisible(state.currentStep > 0);
    _label->setText(state.label);
    _label->setAccessibleName(state.label);
    // takeAt gives up ownership of the layout item but does not touch its widget, so the two are
    // disposed of separately. A stepSelected handler may call setState, so this can run while a
    // dot's click is still being delivered.
    while (QLayoutItem *item = _dots->takeAt(0)) {
        disposeWidget(item->widget());
        delete item;
    }
    const QColor accent = AppTheme::tokens().brand;
    // The tab chain starts at Back and is extended dot by dot; with no steps, Next follows Back
    // directly.
    QWidget *previous = _back;
    for (int i = 0; i < state.stepCount; ++i) {
        auto *dot = new QPushButton(_dotsBox);
        dot->setObjectName(stepActionKey(i));
        dot->setAccessibleName(qorb::tr(QStringLiteral("Step {step}"), {{QStringLiteral("step"), QString::number(i + 1)}}));
        dot->setFlat(true);
        const bool current = i == state.currentStep;
        const bool tappable = isDotTappable(state, i);
        QColor colour = current ? accent : tappable ? accent : QColor(Qt::white);
        colour.setAlphaF(current ? 1.0 : tappable ? 0.6 : 0.3);
        dot->setFixedSize(current ? 24 : 10, 10);
        dot->setEnabled(tappable);
        dot->setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
        dot->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // HexArgb keeps the alpha set above, which the default colour name would drop. Radius 5 is
        // half the height, so a 10 wide dot is round and the 24 wide current one is a pill.
        dot->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; background: %1; min-height: 10px; }")
                               .arg(colour.name(QColor::HexArgb)));
        // The press is checked against the state held at that moment, not the one the dot was
        // built from. The check comes before the gate, so a refused dot does not call take().
        connect(dot, &QPushButton::clicked, this, [this, i] {
            if (isDotTappable(_state, i) && _gate.take())
                Q_EMIT stepSelected(i);
        });
        _dots->addWidget(dot);
        // Shown now, so the box's size hint counts it.
        dot->show();
        // New widgets join the end of the window's chain: Tab goes Back, the dots, Next.
        QWidget::setTabOrder(previous, dot);
        previous = dot;
    }
    QWidget::setTabOrder(previous, _next);
    _layoutContent();
}

// The footer's children are placed by hand, not by a layout, so each resize has to compute their
// positions again.
void ResponsiveOrderWizardFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutContent();
}

// On a window of at least medium class and 1200 wide, the content is 960 wide and starts at x 120.
// With dots 100 wide, their box starts at 430 inside it, and the label after step 0 gets 430 - 60
// - 8 = 362.
void ResponsiveOrderWizardFooter::_layoutContent()
{
    const int contentWidth = Breakpoints::isAtLeastMedium(this) ? std::min(width(), contentMaxWidth) : width();
    _content->setGeometry((width() - contentWidth) / 2, 0, contentWidth, height());
    _back->move(0, (height() - _back->height()) / 2);
    _next->move(contentWidth - _next->width(), (height() - _next->height()) / 2);
    // Back is hidden on step 0, so the label can start at 20; otherwise it has to clear the 58
    // wide arrow.
    const int labelLeft = _state.currentStep == 0 ? 20 : 60;
    _dotsBox->adjustSize();
    const QSize dots = _dotsBox->sizeHint();
    _dotsBox->setGeometry((contentWidth - dots.width()) / 2, (height() - dots.height()) / 2, dots.width(), dots.height());
    // A narrow window or many dots can make the difference negative; the label then gets width 0.
    const int labelWidth = std::max(0, (contentWidth - dots.width()) / 2 - labelLeft - 8);
    _label->setGeometry(labelLeft, (height() - 20) / 2, labelWidth, 20);
}

WizardAlert::WizardAlert(const QString &title, const QString &text, const QList<Button> &buttons, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wizardAlert"));
    setMaximumWidth(560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("wizardAlertTitle"));
    titleLabel->setFont(AppTheme::font(20, QFont::Bold));
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    auto *textLabel = new QLabel(text, this);
    textLabel->setObjectName(QStringLiteral("wizardAlertText"));
    textLabel->setWordWrap(true);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(textLabel);
    scroll->setMinimumHeight(60);
    // Only the text has a stretch, so a long one scrolls while the title and the buttons stay in
    // view.
    layout->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const Button &b : buttons) {
        auto *button = new QPushButton(b.label, this);
        button->setObjectName(b.objectName);
        button->setAccessibleName(b.label);
        // Copied for the lambda, because the caller's button list may be gone by the time of the
        // click.
        const QVariant value = b.value;
        connect(button, &QPushButton::clicked, this, [this, value] { closeDialog(this, value); });
        row->addWidget(button);
    }
    layout->addLayout(row);
    // The size hint is read after all rows are in. A hint 300 wide opens at 500, and one of 400 is
    // capped at 560.
    resize(std::min(560, sizeHint().width() + 200), sizeHint().height());
}

// Looks among the buttons built by the constructor. A name that matches none leaves the pointer
// null, and showEvent then sets no default.
void WizardAlert::setDefaultButton(const QString &objectName)
{
    _default = findChild<QPushButton *>(objectName);
}

void WizardAlert::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set once the view sits in its dialog, where a default button means something.
    if (_default) {
        _default->setDefault(true);
        _default->setFocus(Qt::OtherFocusReason);
    }
}

// The view is created without a parent, so the caller has to pass it to an owner.
WizardAlert *ResponsiveOrderWizardConfirmationDialog::create()
{
    return new WizardAlert(
        qorb::tr(QStringLiteral("Order Wizard finalized")),
        qorb::tr(QStringLiteral("You have just completed the final step of the wizard. Please confirm, and we will start "
                                "working on your order immediately!")),
        {{QString::fromLatin1(declineKey), qorb::tr(QStringLiteral("No")), true},
         {QString::fromLatin1(confirmKey), qorb::tr(QStringLiteral("Confirm request")), false}});
}

QString tabletCameraPostureUnavailableMessage()
{
    return qorb::tr(QStringLiteral("Unable to check orientation. Please try again or cancel."));
}

QString tabletCameraOrientationMessage()
{
    return qorb::tr(QStringLiteral("Rotate upright so the reference image guides your best photo."));
}

// Sets each property in both directions, so it can be called again whenever the header collapses
// or expands. One of the two titles is visible at a time.
void applyWizardHeader(QWidget *header, QLabel *title, QLabel *toolbarTitle, QPushButton *close, bool collapsed,
                       int expandedHeight)
{
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, collapsed ? AppTheme::tokens().surface : QColor(0x21, 0x21, 0x21));
    header->setPalette(pal);
    header->setFixedHeight(collapsed ? 56 : expandedHeight);
    title->setVisible(!collapsed);
    toolbarTitle->setVisible(collapsed);
    // The single argument fills both %1 places, so the focus ring has the glyph's colour: dark on
    // the light toolbar, white on the dark bar.
    close->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 22px; border: none; }"
                                        "QPushButton:focus { border: 1px solid %1; border-radius: 20px; }")
                             .arg(collapsed ? QStringLiteral("#212121") : QStringLiteral("white")));
}
