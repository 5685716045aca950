#include "ui/pages/returns/rmas_page.h"

#include "logic/activity_tracker.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/view_kit.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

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
    p.drawText(box, alignment | Qt::AlignVCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

} // namespace

RmaListRow::RmaListRow(Rma rma, std::optional<qint64> orderFilter, QWidget *parent)
    : QAbstractButton(parent), _rma(std::move(rma)), _orderFilter(orderFilter),
      _image(ImageUtils::getImageOrGeneric(_rma.product ? std::optional(_rma.product->image256) : std::nullopt))
{
    setObjectName(QStringLiteral("rmaRow_%1").arg(_rma.id));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(110);
    qCDebug(lcRmasPage).noquote() << "Customer Status = " + _rma.state;
    _cancelled = _rma.state == QLatin1String("cancelled");
    if (const auto state = RmaStateData::forState(_rma.state)) {
        _stateGlyph = state->codePoint;
        _stateStyle = int(state->style);
        _stateText = state->label;
    }
    if (_cancelled)
        _stateText = qorb::tr(QStringLiteral("Cancelled"));
    if (const auto operation = RmaStateData::forOperation(_rma.operationId))
        _operationGlyph = operation->codePoint;
    setText(_rma.name);
    setAccessibleName(_rma.name);
    setAccessibleDescription(qorb::tr(QStringLiteral("Order: ")) + _rma.orderName + QStringLiteral(", ")
                             + _rma.operationName + QStringLiteral(", ") + _stateText);
    connect(this, &QAbstractButton::clicked, this, [this] { PageLinks::openReturn(this, _rma, _orderFilter); });
}

void RmaListRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RmaListRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const auto &t = AppTheme::tokens();
    ViewKit::paintListRowBase(p, *this, _image);

    // Trailing: the operation line over the state line, right-aligned.
    const int right = width() - 20;
    const int trailing = 260;
    const int mid = height() / 2;
    const auto drawLine = [&](int top, char32_t glyph, AppTheme::IconStyle style, const QColor &glyphColor,
                              const QString &label, const QColor &color) {
        const int textWidth = std::min(trailing - 21, QFontMetrics(AppTheme::font(15)).horizontalAdvance(label) + 2);
        p.setPen(color);
        drawFitted(p, QRect(right - textWidth, top, textWidth, 26), label, 15, 12, QFont::Medium, Qt::AlignRight);
        if (glyph && AppTheme::hasIconFont(style)) {
            p.setFont(AppTheme::iconFont(16, style));
            p.setPen(glyphColor);
            p.drawText(QRect(right - textWidth - 5 - 16, top, 16, 26), Qt::AlignVCenter | Qt::AlignRight,
                QString::fromUcs4(&glyph, 1));
        }
    };
    drawLine(mid - 28, _operationGlyph, AppTheme::IconStyle::solid, t.text, _rma.operationName, t.text);
    drawLine(mid + 2, _stateGlyph, AppTheme::IconStyle(_stateStyle), t.brand, _stateText,
        _cancelled ? t.error : t.brand);

    // Title, then the order and the product.
    const int textLeft = 120;
    const int textWidth = std::max(0, right - trailing - 20 - textLeft);
    p.setPen(t.text);
    p.setFont(AppTheme::font(17, QFont::Bold));
    p.drawText(QRect(textLeft, mid - 40, textWidth, 26), Qt::AlignLeft | Qt::AlignBottom,
        QFontMetrics(p.font()).elidedText(_rma.name, Qt::ElideRight, textWidth));
    p.setPen(t.textMuted);
    p.setFont(AppTheme::font(13));
    p.drawText(QRect(textLeft, mid - 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(p.font()).elidedText(qorb::tr(QStringLiteral("Order: ")) + _rma.orderName, Qt::ElideRight,
            textWidth));
    drawFitted(p, QRect(textLeft, mid + 10, textWidth, 22),
        qorb::tr(QStringLiteral("Product: ")) + (_rma.product ? _rma.product->name : QString()), 13, 10, QFont::Normal,
        Qt::AlignLeft);
}

RmasPage::RmasPage(std::optional<qint64> orderId, QWidget *parent)
    : QWidget(parent), _orderId(orderId),
      _header(new ListHeader(qorb::tr(QStringLiteral("Returns (RMA)")),
          qorb::tr(QStringLiteral("Search by RMA #, Serial #, Your Reference or Patient")), QStringLiteral("rma"),
          !_orderId, this))
{
    setObjectName(QStringLiteral("rmasPage"));
    setAccessibleName(qorb::tr(QStringLiteral("Returns (RMA)")));
    activityTracker().trackScreenView(QStringLiteral("RmasPage"), QStringLiteral("rma_list"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    _list = new PagedListView(
        &_paging, [this](int i) { return new RmaListRow(_paging.items().at(i), _orderId); }, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_list, 1);

    _paging.setPageRequestListener([this](int key, quint64 generation) {
        qorb::runDetached(_fetchPage(key, generation), QStringLiteral("return page"));
    });
    connect(_header, &ListHeader::searchChanged, this, [this] { _paging.refresh(); });
}

QCoro::Task<void> RmasPage::_fetchPage(int offset, quint64 generation)
{
    QPointer<RmasPage> self(this);
    const QString search = _header->searchText();
    qCDebug(lcRmasPage).noquote() << "Solicitando página " + QString::number(offset) + " strBusqueda = " + search
                                         + " orderId = "
                                         + (_orderId ? QString::number(*_orderId) : QStringLiteral("null"));
    try {
        if (_orderId) {
            // One call holds every return of the order.
            const QList<Rma> rows = co_await rmaManager().getOrderRmas(*_orderId);
            if (self)
                _paging.appendLastPage(rows, generation);
            co_return;
        }
        const QList<Rma> rows = co_await rmaManager().getRmas(offset, search);
        if (!self)
            co_return;
        if (rows.size() > pageSize - 1)
            _paging.appendPage(rows, offset + int(rows.size()), generation);
        else
            _paging.appendLastPage(rows, generation);
    } catch (const std::exception &e) {
        if (self) {
            qCCritical(lcRmasPage).noquote()
                << "Error al cargar la página " + QString::number(offset) + ": " + QString::fromUtf8(e.what());
            _paging.setError(QString::fromUtf8(e.what()), generation);
        }
    }
}
