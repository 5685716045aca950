#pragma once

#include "model/sale_order_extended.h"

#include <QPushButton>
#include <QString>

class OrderPage;

// One cell of the order page's action strip: an icon over its label (shrinking to fit one
// line) with an optional badge at the icon's corner. The label is the accessible name.
class OrderActionCell : public QPushButton {
    Q_OBJECT
public:
    OrderActionCell(char32_t icon, const QString &label, QWidget *parent = nullptr);

    // White when active, grey otherwise (independent of being enabled).
    void setActive(bool active);
    bool isActive() const { return _active; }
    // An empty text: no badge. `glyph`: the text is one icon-font glyph.
    void setBadge(const QString &text, const QColor &color, bool glyph = false);
    QString badge() const { return _badge; }
    QColor badgeColor() const { return _badgeColor; }
    void setMinimumLabelSize(int pixelSize) { _minLabel = pixelSize; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t _icon;
    QString _label;
    bool _active = true;
    QString _badge;
    QColor _badgeColor;
    bool _badgeGlyph = false;
    int _minLabel = 6;
};

// The Retake, Mockup and PO Confirm cells of one order, side by side on a black strip
// at most `width` wide; presses go to the page.
namespace OrderActionCells {

QWidget *build(OrderPage *page, const SaleOrderExtended &shown, bool refused, int width);

} // namespace OrderActionCells
