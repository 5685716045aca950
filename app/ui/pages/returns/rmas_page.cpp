/*
 * Lists returns, either page by page with a search or, when an order id is given, all those of
 * that order at once. _fetchPage() requests the rows, sharingProducts() replaces repeated products
 * with one held copy, and _land() receives the result for _paging. The delegate and the text
 * callback both read _paging by row and both derive their texts from RmaRowLook, so the painted
 * row and its text version agree.
 */
#include "ui/pages/returns/rmas_page.h"

#include "logic/activity_tracker.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/list_row_delegate.h"

#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcRmasPage, "qorb.ui.rmas")

namespace {

// Text between a largest and a smallest size, one line, cut with an ellipsis.
void drawFitted(QPainter &p, const QRect &box, const QString &text, int largest, int smallest, QFont::Weight weight,
                Qt::Alignment alignment)
{
    QFont font = AppTheme::font(largest, weight);
    for (int size = largest; size > smallest; --size) {
        font = AppTheme::font(size, weight);
        if (QFontMetrics(font).horizontalAdvance(text) <= box.width())
            break;
    }
    p.setFont(font);
    // elidedText() returns a fitting text unchanged, so the ellipsis appears only when the chosen
    // size is still too wide.
    p.drawText(box, alignment | Qt::AlignVCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// Decides whether a held copy may replace a freshly loaded product. A product field that the list
// relies on has to be compared here, or its new value would be lost in the replacement.
bool sameProduct(const Product &a, const Product &b)
{
    return a.id == b.id && a.defaultCode == b.defaultCode && a.name == b.name && a.image256 == b.image256
        && a.image512 == b.image512 && a.isCoverCategory == b.isCoverCategory;
}

// The returns of a page, each sharing the list's copy of its product when it is the same.
QCoro::Task<QList<Rma>> sharingProducts(QCoro::Task<QList<Rma>> rows, std::shared_ptr<QHash<qint64, Product>> held)
{
    // The rows arrive as a running task. The held map comes in as a shared pointer, so it stays
    // alive through this wait even if the page is closed.
    QList<Rma> landed = co_await std::move(rows);
    for (Rma &rma : landed) {
        if (!rma.product)
            continue;
        // The assignment makes the strings share the held copy's buffers, so a picture repeated
        // over many returns is stored once. A product that is new or has changed replaces the
        // entry for its id, and later rows are compared with that one. Rows loaded earlier keep
        // their older copy.
        const auto it = held->constFind(rma.product->id);
        if (it != held->cend() && sameProduct(*it, *rma.product))
            rma.product = *it;
        else
            held->insert(rma.product->id, *rma.product);
    }
    co_return landed;
}

// Paints from a reference to the page's controller, not from a copy, so the controller must
// outlive the delegate. The row numbers it gets have to be valid indexes into the current items.
class RmaRowDelegate : public ListRowDelegate {
public:
    RmaRowDelegate(const PagingController<Rma> &paging, QObject *parent) : ListRowDelegate(110, parent), _paging(paging)
    {
    }

protected:
    QString pictureOf(int row) const override
    {
        const Rma &rma = _paging.items().at(row);
        return rma.product ? rma.product->image256 : QString();
    }

    void paintRow(QPainter &p, const QRect &body, int row) const override
    {
        const Rma &rma = _paging.items().at(row);
        const RmaRowLook look = RmaRowLook::of(rma);
        const auto &t = AppTheme::tokens();

        // Trailing: the operation line over the state line, right-aligned.
        const int right = body.width() - 20;
        const int trailing = 260;
        const int mid = body.height() / 2;
        const auto drawLine = [&](int top, char32_t glyph, AppTheme::IconStyle style, const QColor &glyphColor,
                                  const QString &label, const QColor &color) {
            // The 21 px set aside are the 16 px glyph and its 5 px gap, which leaves at most 239
            // of the 260 px for the label. Shorter labels get a narrower box, so the glyph sits
            // right beside the text.
            const int textWidth =
                std::min(trailing - 21, QFontMetrics(AppTheme::font(15)).horizontalAdvance(label) + 2);
            p.setPen(color);
            drawFitted(p, QRect(right - textWidth, top, textWidth, 26), label, 15, 12, QFont::Medium, Qt::AlignRight);
            // A zero glyph means there is none. Without the icon font the glyph is skipped as
            // well, and the label keeps its place because it is aligned to the right edge.
            if (glyph && AppTheme::hasIconFont(style)) {
                p.setFont(AppTheme::iconFont(16, style));
                p.setPen(glyphColor);
                p.drawText(QRect(right - textWidth - 5 - 16, top, 16, 26), Qt::AlignVCenter | Qt::AlignRight,
                           QString::fromUcs4(&glyph, 1));
            }
        };
        drawLine(mid - 28, look.operationGlyph, AppTheme::IconStyle::solid, t.text, look.operationText, t.text);
        // Cancelling changes the colour of the label alone; the glyph keeps the brand colour.
        drawLine(mid + 2, look.stateGlyph, look.stateStyle, t.brand, look.stateText, look.cancelled ? t.error : t.brand);

        // Title, then the order and the product.
        const int textWidth = std::max(0, right - trailing - 20 - kTextLeft);
        paintTitle(p, mid - 40, textWidth, rma.name);
        p.setPen(t.textMuted);
        p.setFont(AppTheme::font(13));
        p.drawText(QRect(kTextLeft, mid - 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(qorb::tr(QStringLiteral("Order: ")) + rma.orderName,
                                                     Qt::ElideRight, textWidth));
        drawFitted(p, QRect(kTextLeft, mid + 10, textWidth, 22),
                   qorb::tr(QStringLiteral("Product: ")) + (rma.product ? rma.product->name : QString()), 13, 10,
                   QFont::Normal, Qt::AlignLeft);
    }

private:
    const PagingController<Rma> &_paging;
};

} // namespace

// Gathers what a row shows about state and operation. A state that the table lacks leaves the
// glyph and text at their defaults, unlike RmaStateData::stateText(), which would return the raw
// state.
RmaRowLook RmaRowLook::of(const Rma &rma)
{
    RmaRowLook look;
    look.cancelled = rma.state == QLatin1String("cancelled");
    if (const auto state = RmaStateData::forState(rma.state)) {
        look.stateGlyph = state->codePoint;
        look.stateStyle = state->style;
        look.stateText = state->label;
    }
    if (look.cancelled)
        look.stateText = qorb::tr(QStringLiteral("Cancelled"));
    // The glyph goes by the operation's id and the text by its name, so an operation with an
    // unknown id still shows its name.
    if (const auto operation = RmaStateData::forOperation(rma.operationId))
        look.operationGlyph = operation->codePoint;
    look.operationText = RmaStateData::operationText(rma.operationName);
    return look;
}

RmasPage::RmasPage(std::optional<qint64> orderId, QWidget *parent)
    : PagedListPage(new ListHeader(qorb::tr(QStringLiteral("Returns (RMA)")),
                                   qorb::tr(QStringLiteral("Search by RMA #, Serial #, Your Reference or Patient")),
                                   QStringLiteral("rma"), !orderId),
                    QStringLiteral("return page"), parent),
      _orderId(orderId)
{
    setObjectName(QStringLiteral("rmasPage"));
    setAccessibleName(qorb::tr(QStringLiteral("Returns (RMA)")));
    activityTracker().trackScreenView(QStringLiteral("RmasPage"), QStringLiteral("rma_list"));
    // The callback supplies the row's texts: the name, then order, operation and state joined by
    // commas. It reads _paging at call time, so it reflects the rows currently loaded.
    _showRows(
        &_paging,
        [this](int row) {
            const Rma &rma = _paging.items().at(row);
            const RmaRowLook look = RmaRowLook::of(rma);
            return PagedListModel::Texts{rma.name, qorb::tr(QStringLiteral("Order: ")) + rma.orderName
                                                       + QStringLiteral(", ") + look.operationText
                                                       + QStringLiteral(", ") + look.stateText};
        },
        new RmaRowDelegate(_paging, this));
}

// Not a coroutine itself: it passes the unfinished request to _land() and returns that task. The
// generation goes along unchanged.
QCoro::Task<void> RmasPage::_fetchPage(int offset, quint64 generation)
{
    const QString search = header()->searchText();
    qCDebug(lcRmasPage).noquote() << "Solicitando página " + QString::number(offset) + " strBusqueda = " + search
                                         + " orderId = "
                                         + (_orderId ? QString::number(*_orderId) : QStringLiteral("null"));
    // One call holds every return of the order.
    if (_orderId)
        return _land(_paging, sharingProducts(rmaManager().getOrderRmas(*_orderId), _products), generation,
                     Answer::whole);
    // Without an order, the offset and the search text select the page. The order request above
    // uses neither.
    return _land(_paging, sharingProducts(rmaManager().getRmas(offset, search), _products), generation);
}

// Passes the order id along, which is empty when the page lists returns of all orders.
void RmasPage::_open(int row)
{
    PageLinks::openReturn(this, _paging.items().at(row), _orderId);
}
