/*
 * Builds the fixed-size panels that show the pickup, the delivery and the quotation of a return.
 * RmaDetailsPanel supplies a scrolling column with a title and a state badge, and the add
 * functions append to it, so the order of calls in a derived constructor is the order on screen.
 * The functions in RmaPanelValues turn backend values into display text and cover missing data,
 * mostly with "Available soon". A panel reads its Rma once, during construction, and does not
 * follow later changes. Only the quotation panel passes an action back, through the callback it is
 * given.
 */
#include "ui/pages/returns/rma_detail_panels.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QTimeZone>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// The same orange is written as #F0A128 in the style sheets of the badge and the button, so a new
// colour has to be changed there too.
constexpr QRgb kBrand = 0xFFF0A128;
constexpr QRgb kGrey = 0xFF848484;
constexpr char32_t kSquareCheck = 0xF14A; // regular
constexpr char32_t kSquare = 0xF0C8;      // regular
constexpr char32_t kTruck = 0xF0D1;
constexpr char32_t kCalendar = 0xF133;    // regular
constexpr char32_t kBarcode = 0xF02A;
constexpr char32_t kListCheck = 0xF0AE;
constexpr char32_t kFileInvoice = 0xF571;

// Colours the text through the palette instead of a style sheet. Callers here pass no parent; the
// layout that receives the label gives it one.
QLabel *label(const QString &text, int size, QFont::Weight weight, QColor color, QWidget *parent = nullptr)
{
    auto *out = new QLabel(text, parent);
    out->setFont(AppTheme::font(size, weight));
    QPalette pal = out->palette();
    pal.setColor(QPalette::WindowText, color);
    out->setPalette(pal);
    return out;
}

QLabel *fixedGlyph(char32_t codePoint, const QColor &color, bool regular)
{
    QLabel *out = ViewKit::glyph(codePoint, 22, color, regular ? AppTheme::IconStyle::regular : AppTheme::IconStyle::solid);
    // The equal width makes the texts of successive lines start at the same x position, whatever
    // the width of the icon.
    out->setFixedWidth(32);
    return out;
}

QString soon()
{
    return qorb::tr(QStringLiteral("Available soon"));
}

} // namespace

namespace RmaPanelValues {

// Gives the day in the user's zone, written the way the locale writes it, or an empty string if no
// date can be read. For example "2024-03-01 23:30:00" in a zone one hour ahead of UTC becomes
// 00:30 on 2 March, which US English shows as "Mar 2, 2024".
QString skeletonDate(const QString &backendDateTime, const QLocale &locale, const QTimeZone &zone)
{
    // The first 19 characters are exactly the date and time; a trailing fraction of a second would
    // make the parse fail.
    QDateTime when = QDateTime::fromString(backendDateTime.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (when.isValid()) {
        // The backend's time is UTC: the day is the one on the user's clock.
        when.setTimeZone(QTimeZone::utc());
        const QDateTime local = when.toTimeZone(zone);
        // Keeps the local digits but labels them UTC again, to match the formatter further down.
        when = QDateTime(local.date(), local.time(), QTimeZone::utc());
    } else {
        // Reached for a bare date or an unreadable time. Without a time there is nothing to
        // convert, so "2024-03-01" stays 1 March in whatever zone the user is.
        when = QDateTime(QDate::fromString(backendDateTime.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0),
                         QTimeZone::utc());
    }
    if (!when.isValid())
        return {};
    // The wall time is formatted in UTC, so ICU shifts it no further.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    // If ICU has no usable data, the same day is still shown, in Qt's short format for the locale.
    if (U_FAILURE(status))
        return QLocale(locale).toString(when.date(), QLocale::ShortFormat);
    // The skeleton only names the wanted fields: year, short month and day. The generator arranges
    // them for the locale, as in "MMM d, y" for US English and "d MMM y" for Spanish.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    // ICU calls do nothing once `status` holds a failure, so this one test covers both the pattern
    // lookup and the formatter's construction.
    if (U_FAILURE(status))
        return QLocale(locale).toString(when.date(), QLocale::ShortFormat);
    // Without this the formatter would use the default zone, and 00:30 would fall on the previous
    // day anywhere west of Greenwich.
    format.setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString out;
    // UDate counts milliseconds since the 1970 epoch, as Qt does, so the value passes over without
    // scaling.
    format.format(UDate(when.toMSecsSinceEpoch()), out);
    // The length is passed explicitly because ICU does not promise a terminating zero in this
    // buffer.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.getBuffer()), out.length());
}

// A missing transfer, an empty date and an unreadable one all end in the same placeholder, so the
// caller never shows a blank value.
QString dateValue(const std::optional<StockPicking> &picking, const QLocale &locale, const QTimeZone &zone)
{
    if (!picking || picking->scheduledDate.isEmpty())
        return soon();
    const QString day = skeletonDate(picking->scheduledDate, locale, zone);
    return day.isEmpty() ? soon() : day;
}

QString trackingValue(const std::optional<StockPicking> &picking)
{
    if (!picking || picking->carrierTrackingRef.isEmpty())
        return soon();
    return picking->carrierTrackingRef;
}

// Starts from the grey Pending values, and each branch overrides only what differs: "sent" changes
// the colour to red and keeps mark, word and explanation. A missing quotation has an empty state,
// matches no branch and stays at the defaults.
QuoteStatus quoteStatus(const std::optional<SaleOrderExtended> &quotation)
{
    const QString state = quotation ? quotation->state : QString();
    const QColor grey = QColor::fromRgba(kGrey);
    QuoteStatus out{QStringLiteral("!"), qorb::tr(QStringLiteral("Pending")), grey,
        qorb::tr(QStringLiteral("We are waiting for you to confirm the associated quote in order to proceed with the "
                                "process.")),
        false};
    if (state == QStringLiteral("done")) {
        out.mark = QStringLiteral("✓");
        out.word = qorb::tr(QStringLiteral("Confirmed"));
        out.color = QColor(0x4C, 0xAF, 0x50);
        out.explanation =
            qorb::tr(QStringLiteral("The associated quote has already been confirmed, the process will continue."));
    } else if (state == QStringLiteral("draft")) {
        out.mark.clear();
        out.word = qorb::tr(QStringLiteral("Preparing..."));
        out.explanation = qorb::tr(QStringLiteral(
            "We are working on it. If express approval is required from you, you will receive an email and the option "
            "to validate will be enabled here in order to proceed."));
    } else if (state == QStringLiteral("sent")) {
        out.color = QColor(0xF4, 0x43, 0x36);
    }
    // The quotation's presence is tested first because an absent one has an empty state, which
    // would pass the three comparisons. Any state outside those three allows validation, not just
    // "sent".
    out.canValidate = quotation && state != QStringLiteral("done") && state != QStringLiteral("draft")
                      && state != QStringLiteral("cancel");
    return out;
}

} // namespace RmaPanelValues

RmaDetailsPanel::RmaDetailsPanel(const QString &title, const QString &badge, int height, const char *objectName)
{
    setObjectName(QString::fromLatin1(objectName));
    setAccessibleName(title);
    // The height is fixed too, so longer content scrolls inside the panel instead of stretching
    // it.
    setFixedSize(380, height);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its content paint no background, so the panel's own shows through.
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(area);
    auto *content = new QWidget;
    _body = new QVBoxLayout(content);
    _body->setContentsMargins(10, 10, 10, 10);
    _body->setSpacing(6);
    area->setWidget(content);

    auto *titleRow = new QHBoxLayout;
    auto *titleLabel = label(title, 18, QFont::Normal, AppTheme::tokens().text);
    titleLabel->setObjectName(QStringLiteral("panelTitle"));
    titleRow->addWidget(titleLabel, 1);
    auto *badgeLabel = label(badge, 16, QFont::Bold, Qt::white);
    badgeLabel->setObjectName(QStringLiteral("panelBadge"));
    badgeLabel->setAccessibleName(title + QStringLiteral(" ") + qorb::tr(QStringLiteral("state")));
    badgeLabel->setStyleSheet(QStringLiteral("background: #F0A128; border-radius: 8px; padding: 2px 8px;"));
    // An empty state leaves the label in place but hidden; the layout skips it and the title gets
    // the whole row.
    badgeLabel->setVisible(!badge.isEmpty());
    titleRow->addWidget(badgeLabel);
    _body->addLayout(titleRow);
    _body->addSpacing(15);
}

void RmaDetailsPanel::addValueLine(char32_t glyph, const QString &caption, const QString &value, const char *valueName)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // The calendar is the one glyph of a value line drawn in the regular style; another regular
    // glyph has to be added to this test, or it comes out solid.
    const bool regular = glyph == kCalendar;
    row->addWidget(fixedGlyph(glyph, AppTheme::tokens().text, regular));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(label(caption, 13, QFont::Normal, AppTheme::tokens().text));
    auto *shown = label(value, 14, QFont::Bold, QColor::fromRgba(kBrand));
    shown->setObjectName(QString::fromLatin1(valueName));
    ViewKit::nameByCaption(shown, caption);
    // Lets the user select a value with the mouse and copy it, for instance a tracking number.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    _body->addLayout(row);
}

void RmaDetailsPanel::addCheckLine(char32_t glyph, const QString &caption, bool ticked, const char *name)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(fixedGlyph(glyph, AppTheme::tokens().text, false));
    auto *shown = label(caption, 14, QFont::Normal, AppTheme::tokens().text);
    // The box is a glyph hidden from assistive tools: the caption reads its state.
    shown->setAccessibleName(
        ViewKit::captioned(caption, ticked ? qorb::tr(QStringLiteral("Yes")) : qorb::tr(QStringLiteral("No"))));
    row->addWidget(shown, 1);
    auto *box = fixedGlyph(ticked ? kSquareCheck : kSquare, QColor::fromRgba(kBrand), true);
    box->setObjectName(QString::fromLatin1(name));
    // Keeps the state readable from the widget itself, without comparing glyphs.
    box->setProperty("ticked", ticked);
    row->addWidget(box);
    _body->addLayout(row);
}

void RmaDetailsPanel::addExplanation(const QString &text, const char *name)
{
    auto *shown = label(text, 11, QFont::Normal, QColor::fromRgba(kGrey));
    shown->setObjectName(QString::fromLatin1(name));
    // Needed because the panel's width is fixed and horizontal scrolling is switched off: a long
    // sentence could not be reached otherwise.
    shown->setWordWrap(true);
    _body->addWidget(shown);
}

RmaPickupDetailsWidget::RmaPickupDetailsWidget(const Rma &rma, QWidget *parent)
    : RmaDetailsPanel(qorb::tr(QStringLiteral("Pickup Details")),
          rma.stockMove && rma.stockMove->picking ? rma.stockMove->picking->state : QString(), 300,
          "rmaPickupDetails")
{
    // The base constructor takes no parent, so the panel is attached here; the other panels do the
    // same.
    setParent(parent);
    // The pickup is the transfer behind the stock move, while the delivery panel reads
    // rma.picking. If the move or its transfer is missing, date and tracking number both read
    // "Available soon".
    const std::optional<StockPicking> picking = rma.stockMove ? rma.stockMove->picking : std::nullopt;
    addCheckLine(kTruck, qorb::tr(QStringLiteral("Required Pickup")), rma.requirePickup, "requiredPickup");
    addExplanation(rma.requirePickup
                       ? qorb::tr(QStringLiteral("You will have to package and return the product associated with this "
                                                 "request in order to proceed with the process."))
                       : qorb::tr(QStringLiteral("The team will proceed immediately with the request and send you the "
                                                 "new product, meanwhile we proceed with the pickup in parallel.")),
        "pickupExplanation");
    addValueLine(kCalendar, qorb::tr(QStringLiteral("Estimated Pickup Date")), RmaPanelValues::dateValue(picking),
        "pickupDate");
    addExplanation(qorb::tr(QStringLiteral("You must package the product following the provided instructions so that "
                                           "the carrier can pick it up.")),
        "packagingExplanation");
    addValueLine(kBarcode, qorb::tr(QStringLiteral("Tracking Number")), RmaPanelValues::trackingValue(picking),
        "pickupTracking");
    // The stretch takes up the spare height, so the lines stay together at the top.
    body()->addStretch();
}

RmaDeliveryDetailsWidget::RmaDeliveryDetailsWidget(const Rma &rma, QWidget *parent)
    : RmaDetailsPanel(qorb::tr(QStringLiteral("Delivery Details")), rma.picking ? rma.picking->state : QString(), 300,
          "rmaDeliveryDetails")
{
    setParent(parent);
    addValueLine(kCalendar, qorb::tr(QStringLiteral("Estimated Pickup Date")), RmaPanelValues::dateValue(rma.picking),
        "deliveryDate");
    body()->addSpacing(10);
    addValueLine(kBarcode, qorb::tr(QStringLiteral("Tracking Number")), RmaPanelValues::trackingValue(rma.picking),
        "deliveryTracking");
    body()->addStretch();
}

// The callback may be empty, in which case the button does nothing when clicked.
RmaQuoteDetailsWidget::RmaQuoteDetailsWidget(const Rma &rma, std::function<void(const Rma &)> onValidate,
                                             QWidget *parent)
    : RmaDetailsPanel(qorb::tr(QStringLiteral("Quotation Details")),
          rma.repair && rma.repair->order ? rma.repair->order->state : QString(), 350, "rmaQuoteDetails")
{
    setParent(parent);
    // Without a repair the flag is false and there is no quotation: the box is unticked, the name
    // reads "Available soon", the status is Pending and no button appears. The flag decides just
    // the check line and its explanation; the button goes by the quotation's state.
    const bool confirm = rma.repair && rma.repair->requireCustomerConfirmation;
    const std::optional<SaleOrderExtended> quotation = rma.repair ? rma.repair->order : std::nullopt;
    addCheckLine(kListCheck, qorb::tr(QStringLiteral("Required PO Confirm")), confirm, "requiredConfirm");
    addExplanation(confirm ? qorb::tr(QStringLiteral("You are required to expressly accept the associated quote in "
                                                     "order to proceed with the process."))
                           : qorb::tr(QStringLiteral("You do not need to accept the associated quote; the team will "
                                                     "proceed with the process directly.")),
        "confirmExplanation");
    addValueLine(kFileInvoice, qorb::tr(QStringLiteral("Linked Quotation")), quotation ? quotation->name : soon(),
        "quotationName");
    const RmaPanelValues::QuoteStatus status = RmaPanelValues::quoteStatus(quotation);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    // 38 is the 32 of the glyph column plus the 6 of row spacing in the lines above, so the mark
    // starts directly under their texts.
    statusRow->addSpacing(38);
    auto *mark = label(status.mark, 14, QFont::Bold, status.color);
    mark->setObjectName(QStringLiteral("quoteMark"));
    // The word beside it carries the same status, so assistive tools need not read the mark as
    // well.
    AppTheme::markDecorative(mark);
    statusRow->addWidget(mark);
    auto *word = label(status.word, 14, QFont::Bold, status.color);
    word->setObjectName(QStringLiteral("quoteWord"));
    statusRow->addWidget(word, 1);
    body()->addLayout(statusRow);
    addExplanation(status.explanation, "quoteExplanation");
    body()->addSpacing(20);
    if (status.canValidate) {
        const QString text = qorb::tr(QStringLiteral("Review & validate"));
        auto *button = new QPushButton(AppTheme::iconText(kListCheck, QString()) + QStringLiteral("  ") + text.toUpper());
        button->setObjectName(QStringLiteral("reviewAndValidate"));
        // The visible text contains an icon character and capitals; the accessible name is the
        // plain wording.
        button->setAccessibleName(text);
        // Icon and letters share one string, so the font has to cover both.
        button->setFont(AppTheme::fontWithIcons(14, QFont::Bold));
        button->setStyleSheet(QStringLiteral("QPushButton { background: #F0A128; color: white; border-radius: 5px;"
                                             " padding: 8px 14px; } QPushButton:focus { border: 2px solid #1F1F1F; }"));
        // `rma` is a reference that may have ended by the time of a click, so the handler captures
        // its own copy, along with a copy of the callback.
        const Rma shown = rma;
        connect(button, &QPushButton::clicked, this, [onValidate, shown] {
            // Calling an empty std::function would throw std::bad_function_call out of the slot.
            if (onValidate)
                onValidate(shown);
        });
        body()->addWidget(button, 0, Qt::AlignLeft);
        body()->addSpacing(10);
        addExplanation(qorb::tr(QStringLiteral("Note: Please review the financial terms of the quote in the valued "
                                               "document sent to your email address. We will send it to you as soon as "
                                               "it is available.")),
            "quoteNote");
    } else {
        body()->addSpacing(10);
    }
    body()->addStretch();
}
