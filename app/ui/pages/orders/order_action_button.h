#pragma once

#include <QWidget>

class QPushButton;
class QToolButton;
class QVariantAnimation;

// The order page's expandable floating button: closed a menu icon; open a close icon and
// three labelled items stacked above it over a white veil. Esc or the button folds them.
// The icon turns from one to the other with the items.
class OrderActionButton : public QWidget {
    Q_OBJECT
public:
    explicit OrderActionButton(QWidget *page);

    bool isOpen() const { return _open; }
    void setOpen(bool open);
    // Covers the page while open; otherwise sits in its bottom-right corner.
    void placeIn(const QSize &pageSize);
    // Off for an order never confirmed: only "Chat" is offered, no return.
    void setAfterSaleActions(bool offered);
    bool afterSaleActions() const { return _afterSale; }
    // 0 folded, 1 fully open; runs over 250 ms after each change of `isOpen`.
    qreal progress() const { return _progress; }
    // How far the toggle's icon has turned: 0 the menu icon, 90 the close icon.
    qreal iconAngle() const;
    QVariantAnimation *animation() const { return _animation; }

Q_SIGNALS:
    void viewReturns();
    void requestReturn();
    void chat();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *_item(const QString &label, const char *name, char32_t icon, void (OrderActionButton::*signal)());
    void _layoutItems();
    bool _offers(const QPushButton *item) const;

    bool _open = false;
    bool _afterSale = true;
    qreal _progress = 0;
    QVariantAnimation *_animation = nullptr;
    QToolButton *_toggle;
    QList<QPushButton *> _items;
};
