/*
 * Builds the widget tree of one return inside a single scroll area: header, timeline or closing
 * animation, alert chips, action bar and details. RmaPageViews is a one-shot builder that the page
 * creates for a rebuild, keeping only the widget that build returns. Lasting state stays in the
 * page: controls connect to RmaPage methods, and button states and alert texts come from its
 * actionsFor and alertsFor. Several sizes derive from the page width taken at construction, so
 * they hold until the next rebuild.
 */
#include "ui/pages/returns/rma_page_views.h"

#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/lottie_view.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/timeline/rma_timeline_widget.h"
#include "ui/widgets/view_kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ViewKit;

namespace {

// Plain text as markup: escaped, each line break (blank lines too) kept as one.
QString plainTextAsHtml(QString text)
{
    // Windows line breaks are reduced first, or a carriage return would stay in the text. Escaping
    // comes before the break tags are inserted, since the other order would escape those tags too.
    // Two lines with a blank one between them get two break tags, which keeps the blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
           + QStringLiteral("</p>");
}

// Written as alpha, red, green, blue: opaque F0 A1 28. The style sheets below spell the same
// colour as #F0A128, so a change here has to be repeated there.
const QColor kBrand = QColor::fromRgba(0xFFF0A128);
const QColor kDark(0x30, 0x30, 0x30);
const QColor kLightGrey(0xF0, 0xF0, 0xF0);
const QColor kRed(0xF4, 0x43, 0x36);
// Private use code points that need an icon font to draw. The code below passes them through
// iconText or glyph, or checks hasIconFont first.
constexpr char32_t kOpenInNew = 0xF35D;
constexpr char32_t kTruck = 0xF0D1;
constexpr char32_t kWrench = 0xF0AD;
constexpr char32_t kListCheck = 0xF0AE;
constexpr char32_t kPlaneDeparture = 0xF5B0;
constexpr char32_t kFileInvoice = 0xF571;
constexpr char32_t kStopwatch = 0xF2F2;
constexpr char32_t kHourglassEnd = 0xF253;
constexpr char32_t kRefresh = 0xF2F9;

// A header value: caption over the value.
QWidget *headerField(const QString &caption, const QString &value, const char *name)
{
    auto *field = new QWidget;
    auto *layout = column(field, 0, 2);
    layout->addWidget(text(caption, 12, QFont::Normal, AppTheme::tokens().textMuted, field));
    auto *shown = text(value, 15, QFont::Bold, AppTheme::tokens().text, field);
    shown->setObjectName(QString::fromLatin1(name));
    nameByCaption(shown, caption);
    // Lets the user select and copy a value such as the serial number.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(shown);
    return field;
}

// A red alert chip with its icon, text and "!".
QWidget *alertChip(char32_t icon, const QString &message, int width)
{
    auto *chip = filled(kRed);
    chip->setObjectName(QStringLiteral("alertChip"));
    chip->setFixedSize(width, 40);
    // The chip carries the whole message for screen readers, which is why the "!" at its end is
    // marked decorative.
    chip->setAccessibleName(message);
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 2, 10, 2);
    layout->setSpacing(8);
    layout->addWidget(glyph(icon, 18, Qt::white));
    auto *label = new FitLabel(message, chip);
    label->setFit(2, 10, 12);
    label->setWeight(QFont::Bold);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    // The label takes the width that the icon and the mark leave over in the fixed chip, so a
    // longer translation has to fit there.
    layout->addWidget(label, 1);
    auto *mark = text(QStringLiteral("!"), 16, QFont::Bold, Qt::white, chip);
    AppTheme::markDecorative(mark);
    layout->addWidget(mark);
    return chip;
}

} // namespace

// QAbstractButton supplies clicking and the enabled state, while this class adds the Enter keys
// and all painting. The label is kept as the button text, which paintEvent reads back and may
// elide; the accessible name keeps it whole.
RmaActionButton::RmaActionButton(char32_t glyph, const QString &label, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph)
{
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The badge exists only as paint, so its text is repeated as the accessible description. An empty
// badge clears the description and draws no circle.
void RmaActionButton::setBadge(const QString &badge, const QColor &color)
{
    _badge = badge;
    _badgeColor = color;
    setAccessibleDescription(badge.isEmpty() ? QString() : badge);
    update();
}

void RmaActionButton::keyPressEvent(QKeyEvent *event)
{
    // Other keys, Space among them, are left to the base class. Returning without ignoring the
    // event leaves it accepted, so Enter does not travel on to the parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RmaActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Grey normally marks a disabled button; _alwaysGrey gives the same look to one that still
    // takes clicks.
    const QColor color = isEnabled() && !_alwaysGrey ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80);
    if (hasFocus()) {
        p.setPen(QPen(kBrand, 2));
        // The 2 px pen is centred on its path, so the rectangle moves in by 1 px on each side to
        // keep the ring from being cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    // The glyph takes y 2 to 58 and the label y 60 to 78, which fits the height of 81 that
    // _actionBar gives the button.
    const QRectF glyphBox(0, 2, width(), 56);
    p.setPen(color);
    // Without the icon font the glyph is left out, and the label alone tells what the button does.
    if (AppTheme::hasIconFont()) {
        p.setFont(AppTheme::iconFont(44));
        p.drawText(glyphBox, Qt::AlignCenter, QString::fromUcs4(&_glyph, 1));
    }
    p.setFont(AppTheme::font(12));
    p.drawText(QRectF(2, 60, width() - 4, 18), Qt::AlignCenter,
        QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, width() - 4));
    if (!_badge.isEmpty()) {
        // Starts 14 px right of the centre: on a button 100 px wide the circle covers x 64 to 86.
        // It is drawn last so that it lies over the glyph.
        const QRectF badge(width() / 2.0 + 14, 2, 22, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(_badgeColor);
        p.drawEllipse(badge);
        p.setPen(Qt::white);
        p.setFont(AppTheme::font(13, QFont::Bold));
        p.drawText(badge, Qt::AlignCenter, _badge);
    }
}

RmaWarrantyStatusWidget::RmaWarrantyStatusWidget(const Rma &rma, QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("warrantyStatus"));
    const bool under = rma.underWarranty;
    const QString label = under ? qorb::tr(QStringLiteral("Under warranty")) : qorb::tr(QStringLiteral("Out of warranty"));
    setText(AppTheme::iconText(under ? kStopwatch : kHourglassEnd, QString()) + QStringLiteral("  ") + label);
    // The plain label, without the icon character that setText puts in front of it.
    setAccessibleName(label);
    setFont(AppTheme::fontWithIcons(12, QFont::Bold));
    setFixedHeight(22);
    setStyleSheet(QStringLiteral("color: white; border-radius: 10px; padding: 0 8px; background: %1;")
                      .arg(under ? QStringLiteral("#4CAF50") : QStringLiteral("#F44336")));
}

// The floor of 600 keeps the derived sizes usable on a narrow page. At 600 an alert chip is 600 /
// 2 - 19 = 281 px wide and the product picture 240 - 20 = 220 px.
RmaPageViews::RmaPageViews(RmaPage *page, const Rma &rma, bool loading)
    : _page(page), _rma(rma), _loading(loading), _width(std::max(600, int(Breakpoints::widthOf(page))))
{
}

QWidget *RmaPageViews::build()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("rmaContent"));
    auto *layout = column(content);
    layout->addWidget(_header());
    layout->addWidget(_timelineArea());
    // Null means no alerts, and the row is then left out of the column altogether.
    if (QWidget *strip = _alertStrip())
        layout->addWidget(strip);
    layout->addWidget(_actionBar());
    auto *title = filled(kDark);
    auto *titleLayout = column(title, 0);
    titleLayout->setContentsMargins(20, 10, 20, 10);
    auto *titleText = text(qorb::tr(QStringLiteral("RMA Details")), 20, QFont::Bold, Qt::white, title);
    titleText->setObjectName(QStringLiteral("rmaDetailsTitle"));
    titleLayout->addWidget(titleText);
    layout->addWidget(title);
    layout->addWidget(_detailsSection());
    auto *end = filled(kDark);
    end->setFixedHeight(50);
    layout->addWidget(end);
    layout->addStretch();
    auto *area = scroller(filled(kDark, content));
    // RmaPage::_rebuild finds the area by this name to carry the scroll position into the next
    // build. A rename on one side alone would lose the position without any error.
    area->setObjectName(QStringLiteral("rmaScroll"));
    return area;
}

QWidget *RmaPageViews::_header()
{
    auto *header = filled(kLightGrey);
    header->setObjectName(QStringLiteral("rmaHeader"));
    header->setMinimumHeight(250);
    auto *layout = column(header, 0, 12);
    layout->setContentsMargins(24, 16, 24, 16);

    auto *titleRow = new QHBoxLayout;
    auto *title = text(_rma.name, 28, QFont::Bold, AppTheme::tokens().text, header);
    title->setObjectName(QStringLiteral("rmaName"));
    // A bare return number says little when read aloud, so the accessible name puts the word for a
    // return before it.
    title->setAccessibleName(qorb::tr(QStringLiteral("Return")) + QStringLiteral(" ") + _rma.name);
    titleRow->addWidget(title);
    fadeIn(title, 1200);
    titleRow->addStretch();
    auto *refresh = new QToolButton(header);
    refresh->setObjectName(QStringLiteral("rmaRefresh"));
    refresh->setText(AppTheme::iconText(kRefresh, QStringLiteral("⟳")));
    refresh->setFont(AppTheme::iconFont(18));
    refresh->setAccessibleName(qorb::tr(QStringLiteral("Refresh")));
    refresh->setToolTip(qorb::tr(QStringLiteral("Refresh")) + QStringLiteral(" (F5)"));
    QObject::connect(refresh, &QToolButton::clicked, _page, &RmaPage::handleRefresh);
    titleRow->addWidget(refresh);
    // Keeps 70 px free at the right for the ribbon, which would otherwise lie over the refresh
    // button. The condition has to match the one that creates the ribbon at the end of this
    // method.
    titleRow->addSpacing(_rma.state.toLower() == QStringLiteral("cancelled") ? 70 : 0);
    layout->addLayout(titleRow);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(40);
    grid->setVerticalSpacing(12);
    // "Original Order": the order's name and an open icon, one control.
    auto *orderField = new QWidget(header);
    auto *orderLayout = column(orderField, 0, 2);
    const QString orderCaption = qorb::tr(QStringLiteral("Original Order"));
    orderLayout->addWidget(text(orderCaption, 12, QFont::Normal, AppTheme::tokens().textMuted, orderField));
    // Prefers the loaded order and falls back to the name stored on the return. The serial number
    // below has no such fallback and stays empty without an order.
    const QString orderName = _rma.order ? _rma.order->name : _rma.orderName;
    auto *open = new QPushButton(orderName + QStringLiteral("  ") + AppTheme::iconText(kOpenInNew, QStringLiteral("↗")),
        orderField);
    open->setObjectName(QStringLiteral("originalOrder"));
    // The button's text ends in an icon character, so assistive tools get the caption as the name
    // and the bare order name as the description.
    open->setAccessibleName(orderCaption);
    open->setAccessibleDescription(orderName);
    open->setFont(AppTheme::fontWithIcons(15, QFont::Bold));
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent;"
                                       " color: #1F1F1F; padding: 0; } QPushButton:focus { color: #F0A128; }"));
    QObject::connect(open, &QPushButton::clicked, _page, &RmaPage::openOriginalOrder);
    orderLayout->addWidget(open, 0, Qt::AlignLeft);
    grid->addWidget(orderField, 0, 0);
    grid->addWidget(headerField(qorb::tr(QStringLiteral("Serial Number")),
                        _rma.order ? _rma.order->serialNumber : QString(), "rmaSerialNumber"), 0, 1);
    grid->addWidget(headerField(qorb::tr(QStringLiteral("User Reference")), _rma.userReference, "rmaUserReference"),
        1, 0);
    grid->addWidget(headerField(qorb::tr(QStringLiteral("RMA Date")), _rma.date, "rmaDate"), 1, 1);
    grid->addWidget(headerField(qorb::tr(QStringLiteral("Requested Operation")),
                        RmaStateData::operationText(_rma.operationName),
                        "rmaOperation"), 2, 0);

    // State badge: the table's glyph and label (an unknown state as sent, without glyph).
    auto *badge = new QLabel(header);
    badge->setObjectName(QStringLiteral("rmaStateBadge"));
    const auto data = RmaStateData::forState(_rma.state);
    const QString stateText = RmaStateData::stateText(_rma.state);
    QString shown = stateText;
    // The code point goes into the text only if the state is in the table and the font for its
    // style is present; otherwise the text stands alone.
    if (data && AppTheme::hasIconFont(data->style))
        shown = QString::fromUcs4(&data->codePoint, 1) + QStringLiteral("  ") + stateText;
    badge->setText(shown);
    badge->setFont(data ? AppTheme::fontWithIcons(14, QFont::Bold, data->style) : AppTheme::font(14, QFont::Bold));
    // Set from the table even when the font is missing and no glyph is drawn, so it tells which
    // icon belongs to the state, not what is on screen. 0 stands for an unknown state.
    badge->setProperty("glyph", data ? int(data->codePoint) : 0);
    badge->setAccessibleName(qorb::tr(QStringLiteral("State")) + QStringLiteral(" ") + stateText);
    badge->setStyleSheet(QStringLiteral("background: #F0A128; color: white; border-radius: 12px; padding: 4px 12px;"));
    grid->addWidget(badge, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Column 2 holds no widget. Its stretch takes the spare width and keeps the two value columns
    // together at the left.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addStretch();

    if (_rma.state.toLower() == QStringLiteral("cancelled")) {
        auto *ribbon = new CancelledRibbon(header);
        // The ribbon is in no layout, and the header has not been laid out yet, so its place comes
        // from _width: a ribbon 150 px wide on a page of 1000 starts at x 850. raise puts it above
        // the header's other children.
        ribbon->move(_width - ribbon->width(), 0);
        ribbon->raise();
    }
    return header;
}

QWidget *RmaPageViews::_timelineArea()
{
    auto *band = new QWidget;
    band->setObjectName(QStringLiteral("rmaTimelineArea"));
    band->setFixedHeight(110);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    band->setPalette(pal);
    const bool finished = _rma.state == QStringLiteral("finished");
    const bool cancelled = _rma.state == QStringLiteral("cancelled");
    // A closed return has no next step to show, so the animation and a closing word take the
    // timeline's place and the method returns early.
    if (finished || cancelled) {
        auto *animation = new LottieView(QStringLiteral(":/assets/lottie/package_ok.json"), band);
        animation->setObjectName(QStringLiteral("rmaClosedAnimation"));
        // This branch sets no layout, so both children are placed by hand. The animation is taller
        // than the band: 250 px from y -70 in a band of 110 shows only its rows 70 to 180, the
        // rest being clipped.
        animation->setGeometry(-10, -70, 250, 250);
        animation->setRepeat(false);
        animation->play();
        auto *label = new FitLabel(finished ? qorb::tr(QStringLiteral("Completed!")) : qorb::tr(QStringLiteral("Cancelled")),
            band);
        label->setObjectName(QStringLiteral("rmaClosedText"));
        label->setFit(1, 20, 40);
        label->setWeight(QFont::Bold);
        QPalette textPal = label->palette();
        textPal.setColor(QPalette::WindowText, finished ? kBrand : kRed);
        label->setPalette(textPal);
        // At a _width of 1000 the label is 740 px wide and runs from x 230 to 970, which leaves 30
        // px at the right.
        label->setGeometry(230, 30, std::max(200, _width - 260), 50);
        slideIn(animation, -100, 200);
        slideIn(label, 100, 900);
        return band;
    }
    auto *layout = column(band);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->addWidget(new RmaTimelineWidget(_rma, band));
    return band;
}

QWidget *RmaPageViews::_alertStrip()
{
    const QStringList alerts = RmaPage::alertsFor(_rma);
    if (alerts.isEmpty())
        return nullptr;
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("rmaAlertStrip"));
    strip->setFixedHeight(50);
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, Qt::white);
    strip->setPalette(pal);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(5);
    layout->addStretch();
    // alertsFor gives at most two alerts, and two chips fit side by side: at 1000 each is 481 px,
    // together 967 with the 5 px between them. The stretches at both ends centre them.
    const int chipWidth = _width / 2 - 19;
    // An alert is only its translated text, so the icon is chosen by comparing with the same
    // translation that alertsFor uses. If the wording changes in one place only, the pickup chip
    // falls through to the invoice icon.
    const QString pickup = qorb::tr(QStringLiteral("Product Pickup Pending"));
    for (const QString &alert : alerts)
        layout->addWidget(alertChip(alert == pickup ? kTruck : kFileInvoice, alert, chipWidth));
    layout->addStretch();
    return strip;
}

QWidget *RmaPageViews::_actionBar()
{
    // A black panel over a white band and a dark band.
    auto *band = new QWidget;
    band->setObjectName(QStringLiteral("rmaActionBand"));
    // The sum of the parts: a button of 81, 8 above and below it in the bar, and 10 above and
    // below the bar. Changing one of these heights means changing this one.
    band->setFixedHeight(117);
    // The stops at 0.5 and 0.501 lie so close that white turns dark at a hard edge in the middle
    // instead of blending. The selector by name keeps the background off the child widgets.
    band->setStyleSheet(QStringLiteral("#rmaActionBand { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                       " stop:0 white, stop:0.5 white, stop:0.501 #303030, stop:1 #303030); }"));
    auto *outer = new QHBoxLayout(band);
    outer->setContentsMargins(10, 10, 10, 10);
    auto *bar = new QWidget(band);
    bar->setObjectName(QStringLiteral("rmaActionBar"));
    bar->setStyleSheet(QStringLiteral("#rmaActionBar { background: black; border-radius: 20px; }"));
    outer->addWidget(bar);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(5);
    layout->addStretch();
    // A quarter of the width less 60, held between 80 and 100: a page of 600 gives 90, and from
    // 640 on the cell stays at 100.
    const int cell = std::clamp(_width / 4 - 60, 80, 100);
    // Has to be a named local, because the cells below hold references into it while the loop
    // runs.
    const RmaPage::Actions actions = RmaPage::actionsFor(_rma);
    // The click handlers capture this pointer and not the builder, which is a temporary in
    // RmaPage::_rebuild and long gone by the first click.
    RmaPage *page = _page;
    struct ActionCell {
        const RmaPage::Action &action;
        char32_t glyph;
        const char *name;
    };
    const ActionCell cells[] = {
        {actions.pickup, kTruck, "pickupAction"},
        {actions.claim, kWrench, "claimAction"},
        {actions.quotation, kListCheck, "quotationAction"},
        {actions.delivery, kPlaneDeparture, "deliveryAction"},
    };
    for (const ActionCell &c : cells) {
        auto *button = new RmaActionButton(c.glyph, c.action.label, bar);
        button->setObjectName(QString::fromLatin1(c.name));
        button->setFixedSize(cell, 81);
        button->setEnabled(c.action.enabled);
        button->setBadge(c.action.badge, c.action.badgeColor);
        layout->addWidget(button);
    }
    // Finds the buttons by the names in the table above. The results are used without a null
    // check, so a name has to change in both places.
    auto *pickup = bar->findChild<RmaActionButton *>(QStringLiteral("pickupAction"));
    auto *delivery = bar->findChild<RmaActionButton *>(QStringLiteral("deliveryAction"));
    auto *quotation = bar->findChild<RmaActionButton *>(QStringLiteral("quotationAction"));
    // Affects the colour only; whether the button reacts still depends on the enabled flag from
    // actionsFor.
    delivery->setAlwaysGrey(true);
    // The captured button serves as the panel's anchor. It is also the sender, so it is alive
    // whenever the handler runs, and the page as context ends the connection with the page.
    QObject::connect(pickup, &QAbstractButton::clicked, page,
        [page, pickup] { page->showPanel(RmaPage::Panel::pickup, pickup); });
    QObject::connect(quotation, &QAbstractButton::clicked, page,
        [page, quotation] { page->showPanel(RmaPage::Panel::quote, quotation); });
    QObject::connect(delivery, &QAbstractButton::clicked, page,
        [page, delivery] { page->showPanel(RmaPage::Panel::delivery, delivery); });
    QObject::connect(bar->findChild<RmaActionButton *>(QStringLiteral("claimAction")), &QAbstractButton::clicked, page,
        &RmaPage::openRepairChat);
    layout->addStretch();
    return band;
}

QWidget *RmaPageViews::_readOnlyField(const QString &label, const QString &value, const char *name, int lines,
                                      Qt::Alignment alignment)
{
    auto *field = new QWidget;
    auto *layout = column(field, 0, 2);
    layout->addWidget(text(label, 12, QFont::Normal, QColor(0xBD, 0xBD, 0xBD), field));
    // A read-only line edit instead of a label, so the value can take the focus and be selected
    // and copied from the keyboard.
    auto *edit = new QLineEdit(value, field);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setAccessibleName(label);
    edit->setAlignment(alignment);
    // A line edit filled with text has its cursor at the end and would show the tail of a long
    // value; position 0 shows the beginning.
    edit->setCursorPosition(0);
    // lines does not change the height. A count above 1 marks a value that may outgrow the single
    // line, and its full text then goes into the tooltip.
    edit->setToolTip(lines > 1 ? value : QString());
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #3C3C3C; color: white; border: 1px solid #555555;"
                                       " border-radius: 6px; padding: 6px; } QLineEdit:focus { border-color: #F0A128; }"));
    layout->addWidget(edit);
    return field;
}

QWidget *RmaPageViews::_detailsSection()
{
    auto *section = filled(kDark);
    section->setObjectName(QStringLiteral("rmaDetails"));
    auto *layout = column(section, 0, 10);
    layout->setContentsMargins(20, 10, 20, 10);
    // During a load the details give way to a spinner even if the held return has a product, while
    // the header and the actions stay. Past this check the product can be dereferenced.
    if (_loading || !_rma.product) {
        section->setMinimumHeight(200);
        auto *spinner = new ProgressSpinner(32, section);
        spinner->setObjectName(QStringLiteral("rmaDetailsSpinner"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        return section;
    }
    const Product &product = *_rma.product;
    auto *code = text(product.defaultCode, 12, QFont::Normal, QColor(0xBD, 0xBD, 0xBD), section);
    code->setObjectName(QStringLiteral("rmaProductCode"));
    layout->addWidget(code);
    auto *name = text(product.name, 16, QFont::Bold, Qt::white, section);
    name->setObjectName(QStringLiteral("rmaProductName"));
    layout->addWidget(name);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *picture = new CoverImage(product.image256, true, 20, section);
    picture->setObjectName(QStringLiteral("rmaProductPicture"));
    picture->setAccessibleName(qorb::tr(QStringLiteral("Product picture")));
    // Two fifths of the width less 20, so 380 px at a _width of 1000. The size is fixed here
    // because the chip's position below is computed from it.
    picture->setFixedSize(int(_width * 0.4) - 20, 250);
    auto *chip = new RmaWarrantyStatusWidget(_rma, picture);
    // The chip lies on the picture without a layout. It has to take its final size first, or the
    // offset of 10 px from the bottom right corner would be computed from the wrong width and
    // height.
    chip->adjustSize();
    chip->move(picture->width() - chip->width() - 10, picture->height() - chip->height() - 10);
    row->addWidget(picture);

    auto *describe = new QWidget(section);
    // The same height as the picture, so that both halves of the row line up.
    describe->setFixedHeight(250);
    auto *describeLayout = column(describe, 0, 8);
    describeLayout->addWidget(text(qorb::tr(QStringLiteral("Request description")), 18, QFont::Normal, Qt::white));
    auto *html = new HtmlView(describe);
    html->setObjectName(QStringLiteral("rmaDescription"));
    html->setAccessibleName(qorb::tr(QStringLiteral("Request description")));
    // A document's default style sheet acts only on markup set after it, so this has to come
    // before setHtml.
    html->document()->setDefaultStyleSheet(QStringLiteral(
        "* { font-size: 12px; color: white; font-style: italic; } ul, ol, li { margin-left: 10px; margin-right: 10px; }"));
    // A description typed into the return form arrives as plain text: its line breaks show as
    // such. Markup from the backend shows as it is; both pass the view's bounds.
    const QString &description = _rma.description;
    // Plain text cannot go to setHtml directly: its line breaks would collapse into spaces, and an
    // opening angle bracket could be read as the start of a tag.
    html->setHtml(Qt::mightBeRichText(description) ? description : plainTextAsHtml(description));
    html->setFixedHeight(135);
    html->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; }"));
    describeLayout->addWidget(html);
    describeLayout->addWidget(_readOnlyField(qorb::tr(QStringLiteral("Issue detection date")), _rma.issueDetectionDate,
        "rmaIssueDate", 1, Qt::AlignRight));
    row->addWidget(describe, 1);
    layout->addLayout(row);
    layout->addSpacing(20);

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // The labels are kept as untranslated keys and pass through qorb::tr in the loop, so the table
    // can hold plain character pointers.
    const struct {
        const char *label;
        QString value;
        const char *name;
        int lines;
    } fields[] = {
        {QORB_TR_KEY("Problem type"), _rma.rmaProblemName, "rmaProblem", 1},
        {QORB_TR_KEY("Other Problem type"), _rma.rmaProblemOthersName, "rmaOtherProblem", 1},
        {QORB_TR_KEY("Problem Additional Info"), _rma.rmaProblemIdOther, "rmaProblemInfo", 3},
        {QORB_TR_KEY("Other Problem Additional Info"), _rma.rmaProblemOthersOther, "rmaOtherProblemInfo", 3},
        {QORB_TR_KEY("Original Delivery Note"), _rma.pickingName, "rmaDeliveryNote", 1},
        {QORB_TR_KEY("Warranty End Date"), _rma.warrantyEndDate, "rmaWarrantyEnd", 1},
    };
    int i = 0;
    for (const auto &field : fields) {
        // Two fields to a row: the fifth entry, with i = 4, lands in row 2 at the left, and the
        // sixth beside it. An entry appended to the table simply continues the grid.
        grid->addWidget(_readOnlyField(qorb::tr(QString::fromLatin1(field.label)), field.value, field.name, field.lines),
            i / 2, i % 2);
        ++i;
    }
    layout->addLayout(grid);
    return section;
}
