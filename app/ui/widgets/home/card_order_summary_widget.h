#pragma once

#include "model/sale_order.h"
#include "platform/observable.h"

#include <QAbstractButton>
#include <QStringList>

// One of the home's last orders: references, customer status, product pictures and, for a
// cancelled order, a blur with the "Cancelled" ribbon. A click opens the order.
class CardOrderSummaryWidget : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardOrderSummaryWidget(SaleOrder order, QWidget *parent = nullptr);

    const SaleOrder &order() const { return _order; }
    bool isCancelled() const { return _order.state == QLatin1String("cancel"); }

    // Card width for a window width: width − 80, within 0 to 310.
    static int cardWidthFor(double windowWidth);
    // Width of the pictures area: width − 120, within 0 to 270.
    static int picturesWidthFor(double windowWidth);
    // Left edges of the pictures of n lines.
    static QList<int> pictureOffsets(int lineCount);
    // The badge: "Draft" for a draft order, "Cancelled" for a cancelled one, else its customer
    // status name.
    static QString statusText(const SaleOrder &order);
    // "S/N …" under the name; empty without a serial number.
    static QString serialText(const SaleOrder &order);
    // "P.O.: …" and "Patient Ref: …", bottom up; a reference the order lacks is left out.
    static QStringList referenceTexts(const SaleOrder &order);

    static constexpr int kRightMargin = 15;
    static constexpr int kOverhang = 10; // room above for the ribbon
    static constexpr int kHeight = 230;

    QSize sizeHint() const override;
    void refreshSize();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _paintContent(QPainter &p, const QRectF &card);

    SaleOrder _order;
    qorb::Subscription _linesSubscription;
    int _cardWidth = 0;
};

// Gaussian blur of an image (separable kernel, edges clamped).
QImage gaussianBlurred(const QImage &image, qreal sigma);
