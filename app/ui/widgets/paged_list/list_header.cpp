/*
 * Stacks a title bar, a search panel and a banner in one column and holds the search in force
 * between them. Text typed in the field stays a draft until submit copies it into _searchText;
 * clearSearch empties that same string. Both then redraw the banner and emit searchChanged last,
 * so a slot that calls searchText() already gets the new value. toggleSearch opens or closes the
 * panel without changing the search.
 */
#include "ui/widgets/paged_list/list_header.h"

#include "logic/activity_tracker.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr char32_t kMagnifier = 0xF002;
constexpr char32_t kClose = 0xF00D;

void fill(QWidget *widget, const QColor &color)
{
    // A plain child widget doesn't paint its Window colour unless this is on, so the palette alone
    // would show nothing.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

QPushButton *iconButton(char32_t glyph, const QString &fallback, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(AppTheme::iconText(glyph, fallback), parent);
    if (AppTheme::hasIconFont())
        button->setFont(AppTheme::iconFont(20));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(44, 44);
    return button;
}

} // namespace

// Members are initialised in the header's declaration order, so _panel and _banner must stay
// declared before _field and _bannerText, which take them as parents.
ListHeader::ListHeader(const QString &title, const QString &searchHint, const QString &searchContext,
                       bool searchable, QWidget *parent)
    : QWidget(parent), _context(searchContext), _title(new FitLabel(title, this)), _panel(new QWidget(this)),
      _field(new QLineEdit(_panel)), _banner(new QWidget(this)), _bannerText(new QLabel(_banner)),
      _close(nullptr)
{
    setObjectName(QStringLiteral("listHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = _bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 0, 10, 0);
    _title->setObjectName(QStringLiteral("listHeaderTitle"));
    _title->setFit(1, 16, 28);
    _title->setWeight(QFont::Bold);
    _title->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    barRow->addWidget(_title, 1);
    // With searchable false _searchButton stays null, so callers of searchButton() must allow for
    // that; the panel and banner are built either way.
    if (searchable) {
        _searchButton = iconButton(kMagnifier, QStringLiteral("⌕"), qorb::tr(QStringLiteral("Search")), bar);
        _searchButton->setObjectName(QStringLiteral("listHeaderSearchButton"));
        barRow->addWidget(_searchButton);
        connect(_searchButton, &QPushButton::clicked, this, &ListHeader::toggleSearch);
    }
    column->addWidget(bar);

    // Search panel: a band in the accent colour with the one field and its hint.
    _panel->setObjectName(QStringLiteral("listHeaderSearchPanel"));
    _panel->setFixedHeight(100);
    fill(_panel, AppTheme::tokens().brand);
    auto *panelColumn = new QVBoxLayout(_panel);
    panelColumn->setContentsMargins(20, 12, 20, 8);
    auto *hint = new QLabel(searchHint, _panel);
    hint->setObjectName(QStringLiteral("listHeaderSearchHint"));
    _field->setObjectName(QStringLiteral("search_str"));
    _field->setAccessibleName(searchHint);
    _field->setPlaceholderText(qorb::tr(QStringLiteral("Search")));
    _field->setClearButtonEnabled(true);
    hint->setBuddy(_field);
    panelColumn->addWidget(_field);
    panelColumn->addWidget(hint);
    column->addWidget(_panel);
    _panel->hide();
    connect(_field, &QLineEdit::returnPressed, this, &ListHeader::submit);

    // Banner of the search in force.
    _banner->setObjectName(QStringLiteral("listHeaderSearchBanner"));
    fill(_banner, QColor(0x2E, 0x7D, 0x32));
    auto *bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(20, 6, 10, 6);
    auto *glass = new QLabel(_banner);
    AppTheme::setIcon(glass, kMagnifier, QString(), 18);
    glass->setAccessibleName(QString());
    QPalette faint = glass->palette();
    faint.setColor(QPalette::WindowText, QColor(255, 255, 255, 110));
    glass->setPalette(faint);
    _bannerText->setObjectName(QStringLiteral("listHeaderSearchBannerText"));
    // The format is fixed to rich text for the bold part in _showBanner, so whatever goes in must
    // be HTML-escaped.
    _bannerText->setTextFormat(Qt::RichText);
    QPalette white = _bannerText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    _bannerText->setPalette(white);
    _close = iconButton(kClose, QStringLiteral("×"), qorb::tr(QStringLiteral("Clear search")), _banner);
    _close->setObjectName(QStringLiteral("listHeaderClearSearch"));
    _close->setPalette(white);
    bannerRow->addWidget(glass);
    bannerRow->addWidget(_bannerText, 1);
    bannerRow->addWidget(_close);
    column->addWidget(_banner);
    _banner->hide();
    connect(_close, &QPushButton::clicked, this, &ListHeader::clearSearch);
}

// Reworks the row the constructor built, so call it once per header: each call with a search
// button inserts another spacer.
void ListHeader::setCentredTitle(int minPixelSize, int maxPixelSize, int collapsedHeight)
{
    _title->setFit(1, minPixelSize, maxPixelSize);
    _title->setAlignment(Qt::AlignCenter);
    auto *row = static_cast<QHBoxLayout *>(_bar->layout());
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    if (_searchButton) {
        // Balances the button so the title sits in the middle of the bar.
        row->insertSpacing(0, _searchButton->width());
        auto *side = new QVBoxLayout;
        // Centres the button in the collapsed height only: with 56 and a 44 high button the top
        // margin is (56 - 44) / 2 = 6, and the stretch below takes the rest when the bar grows.
        side->setContentsMargins(0, (collapsedHeight - _searchButton->height()) / 2, 0, 0);
        row->removeWidget(_searchButton);
        side->addWidget(_searchButton);
        side->addStretch(1);
        row->addLayout(side);
    }
    setBarHeight(collapsedHeight);
}

void ListHeader::setBarHeight(int height)
{
    _bar->setFixedHeight(height);
}

void ListHeader::setBackdrop(QWidget *backdrop)
{
    _backdrop = backdrop;
    // setParent hides the widget, hence the show() below. The backdrop is in no layout, so
    // eventFilter has to make it follow the bar's size.
    backdrop->setParent(_bar);
    backdrop->setGeometry(_bar->rect());
    backdrop->lower();
    backdrop->show();
    _bar->installEventFilter(this);
}

bool ListHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _bar && event->type() == QEvent::Resize && _backdrop)
        _backdrop->setGeometry(_bar->rect());
    return QWidget::eventFilter(watched, event);
}

bool ListHeader::isSearchOpen() const
{
    // isHidden tells the panel's own state; isVisible would be false whenever the header itself
    // isn't on screen, and toggleSearch would then misjudge it.
    return !_panel->isHidden();
}

void ListHeader::toggleSearch()
{
    const bool open = !isSearchOpen();
    _panel->setVisible(open);
    if (open) {
        // Opening starts from the search in force, so a draft left unsubmitted earlier is dropped.
        _field->setText(_searchText);
        // Focus waits for a later turn of the event loop, after the panel has been told to show;
        // with _field as context the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, _field, [field = _field] { field->setFocus(Qt::OtherFocusReason); });
    }
}

// An empty field can be submitted too: the banner hides, the event is tracked and searchChanged
// carries an empty string.
void ListHeader::submit()
{
    _searchText = _field->text();
    _panel->hide();
    _showBanner();
    activityTracker().trackEvent(QStringLiteral("search"),
                                 Json{{"search_term", _searchText.toStdString()}, {"search_context", _context.toStdString()}});
    Q_EMIT searchChanged(_searchText);
}

// Leaves the field as it is; toggleSearch reloads it from _searchText at the next opening.
void ListHeader::clearSearch()
{
    _searchText.clear();
    _showBanner();
    Q_EMIT searchChanged(_searchText);
}

void ListHeader::_showBanner()
{
    const QString label = qorb::tr(QStringLiteral("Search for"));
    // Cut first and escape afterwards: eliding escaped text could split an entity in half. The
    // accessible name keeps the whole text, which may be wider than the 600 pixels allowed here.
    const QString shown = _bannerText->fontMetrics().elidedText(_searchText, Qt::ElideRight, 600);
    _bannerText->setText(label.toHtmlEscaped() + QStringLiteral(" <b>") + shown.toHtmlEscaped() + QStringLiteral("</b>"));
    _bannerText->setAccessibleName(label + QLatin1Char(' ') + _searchText);
    _banner->setVisible(!_searchText.isEmpty());
}
