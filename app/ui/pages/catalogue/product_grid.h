#pragma once

#include "model/product.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;
class ProgressSpinner;

// A product picture card: image cover, dark gradient, name; a click opens the product.
class ProductCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProductCard(Product product, QWidget *parent = nullptr);
    const Product &product() const { return _product; }
    // The hero tag handed to the product page.
    QString heroTag() const { return QStringLiteral("tagProd") + QString::number(_product.id); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Product _product;
    QImage _image;
};

// Grid of product cards: 20 of side margin, columns of at most 310, 300 high, 10 apart.
// Shows a spinner while loading and "Unable to fetch data" after a failure.
class ProductGrid : public QWidget {
    Q_OBJECT
public:
    explicit ProductGrid(bool translateError, QWidget *parent = nullptr);

    // Column count for a screen width.
    static int columnsFor(int screenWidth);
    static constexpr int kMargin = 20;
    static constexpr int kCardHeight = 300;
    static constexpr int kGap = 10;

    void showLoading();
    void showFailure();
    // No cards, the centred text instead.
    void showMessage(const QString &text);
    void showProducts(const QList<Product> &products);

    bool isLoading() const;
    QList<ProductCard *> cards() const { return _cards; }
    QLabel *message() const { return _message; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layoutCards();
    void _clear();

    bool _translateError;
    ProgressSpinner *_spinner;
    QLabel *_message;
    QList<ProductCard *> _cards;
};
