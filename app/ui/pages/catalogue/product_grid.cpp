/*
 * Lays out product cards in columns and swaps them for a spinner or a message. The show methods
 * drop the old cards, set which parts are visible and end in _layoutCards(), which places
 * everything by hand from the current width. columnsFor() serves both the placement and
 * heightForWidth(), so the reported height matches the rows. A clicked card opens its own product
 * through PageLinks.
 */
#include "ui/pages/catalogue/product_grid.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/utils/image_utils.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/view_kit.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

// The picture is read from _product, since the parameter has been moved from by then; _product
// must therefore stay declared before _image.
ProductCard::ProductCard(Product product, QWidget *parent)
    : QAbstractButton(parent), _product(std::move(product)), _image(ImageUtils::getImageOrGeneric(_product.image512))
{
    setObjectName(QStringLiteral("productCard_%1").arg(_product.id));
    setText(_product.name);
    setAccessibleName(_product.name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { PageLinks::openProduct(this, _product); });
}

void ProductCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    ViewKit::paintCoverPicture(p, box, _image, AppTheme::tokens().surfaceMuted);
    QLinearGradient shade(box.bottomRight(), box.topLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 204));
    shade.setColorAt(1, QColor(0, 0, 0, 26));
    p.fillRect(box, shade);
    if (isDown() || underMouse() || hasFocus())
        p.fillRect(box, QColor(255, 255, 255, isDown() ? 50 : 25));

    // Name: 20 px, shrinking to 12 to fit two lines, then cut.
    const QRectF textBox = box.adjusted(14, 14, -14, -14);
    p.setPen(Qt::white);
    // Takes the first size at which the wrapped name fits two lines. Size 12 is accepted
    // regardless, so the name is always drawn.
    for (int size = 20; size >= 12; --size) {
        const QFont font = AppTheme::font(size, QFont::Bold);
        const QRect needed = QFontMetrics(font).boundingRect(textBox.toRect(), Qt::TextWordWrap, _product.name);
        if (needed.height() <= QFontMetrics(font).lineSpacing() * 2 || size == 12) {
            p.setFont(font);
            const QFontMetrics fm(font);
            QString shown = _product.name;
            // The cut text gets the width of two lines less four average characters, which leaves
            // slack for uneven word wrapping. With a width of 272 and an average of 6, that is 544
            // - 24 = 520.
            if (needed.height() > fm.lineSpacing() * 2)
                shown = fm.elidedText(shown, Qt::ElideRight, int(textBox.width()) * 2 - fm.averageCharWidth() * 4);
            p.drawText(textBox, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, shown);
            break;
        }
    }
}

ProductGrid::ProductGrid(bool translateError, QWidget *parent)
    : QWidget(parent), _translateError(translateError), _spinner(new ProgressSpinner(40, this)), _message(new QLabel(this))
{
    setObjectName(QStringLiteral("productGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and the height would not
    // follow the number of rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _spinner->setColor(AppTheme::tokens().brand);
    _message->setObjectName(QStringLiteral("productGridMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->hide();
    showLoading();
}

int ProductGrid::columnsFor(int screenWidth)
{
    const int available = screenWidth - 2 * kMargin;
    // Rounds up, so a column gets at most 310 px of the available width: 620 gives 2 columns, 621
    // gives 3. The minimum of 1 keeps the divisions by the column count valid on very narrow
    // widths.
    return std::max(1, int(std::ceil(available / 310.0)));
}

void ProductGrid::_clear()
{
    for (QWidget *card : std::as_const(_cards))
        disposeWidget(card);
    _cards.clear();
}

void ProductGrid::showLoading()
{
    _clear();
    _message->hide();
    _spinner->show();
    _layoutCards();
}

void ProductGrid::showFailure()
{
    const QString text = QStringLiteral(QORB_TR_KEY("Unable to fetch data"));
    showMessage(_translateError ? qorb::tr(text) : text);
}

void ProductGrid::showMessage(const QString &text)
{
    _clear();
    _spinner->hide();
    _message->setText(text);
    _message->show();
    _layoutCards();
}

void ProductGrid::showProducts(const QList<Product> &products)
{
    _clear();
    _spinner->hide();
    _message->hide();
    for (const Product &product : products) {
        auto *card = new ProductCard(product, this);
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        card->show();
        _cards.append(card);
    }
    _layoutCards();
}

bool ProductGrid::isLoading() const
{
    // isHidden() looks at the spinner's own flag, so this also holds while the grid itself is not
    // on screen; isVisible() would then be false.
    return !_spinner->isHidden();
}

int ProductGrid::heightForWidth(int width) const
{
    // Without cards, this leaves room for the message, which sits at y = 20 and is 40 high.
    if (_cards.isEmpty())
        return 80;
    const int columns = columnsFor(width);
    // Division rounded up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, with 2 gaps between
    // them.
    const int rows = int((_cards.size() + columns - 1) / columns);
    return rows * kCardHeight + (rows - 1) * kGap;
}

QSize ProductGrid::sizeHint() const
{
    return {600, heightForWidth(width() > 0 ? width() : 600)};
}

void ProductGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutCards();
}

void ProductGrid::_layoutCards()
{
    const int w = width();
    _spinner->move((w - _spinner->sizeHint().width()) / 2, 20);
    _spinner->resize(_spinner->sizeHint());
    _message->setGeometry(kMargin, 20, std::max(0, w - 2 * kMargin), 40);
    const int columns = columnsFor(w);
    // Shares out what remains after both margins and the gaps between columns. It stays
    // fractional, and rounding happens per card, so errors do not add up across a row.
    const double cell = (w - 2 * kMargin - (columns - 1) * kGap) / double(columns);
    for (int i = 0; i < _cards.size(); ++i) {
        const int r = i / columns;
        const int c = i % columns;
        _cards[i]->setGeometry(int(kMargin + c * (cell + kGap)), r * (kCardHeight + kGap), int(cell), kCardHeight);
    }
    // The number of cards or the width may have changed the needed height, so the parent layout is
    // told to ask again.
    updateGeometry();
}
