#pragma once

#include "model/sale_order_extended.h"
#include "model/sale_order_line_extended.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

class OrderPage;
class QGridLayout;
class QLayout;
class QWidget;

// The two bodies of the order page and the views they share, built from the page's state.
class OrderPageViews {
public:
    OrderPageViews(OrderPage *page, const SaleOrderExtended &shown, const std::optional<SaleOrderLineExtended> &cover,
                   const std::optional<QList<SaleOrderLineExtended>> &others, bool refused);

    QWidget *buildCompactBody();
    QWidget *buildExpandedBody();

    // "(Not specified)" for an empty text.
    static QString cpoText(const QString &cpo);
    // The serial number and the references read the same way when empty.
    static QString referenceText(const QString &value);
    // 2 → "2.0", 1.5 → "1.5".
    static QString quantityText(double quantity);
    // A field's text: a JSON text as is; false, null or missing as empty.
    static QString entryText(const Json &entry, const char *key);

private:
    QWidget *_header(bool compact);
    QWidget *_infoGrid(bool compact);
    QWidget *_infoField(const QString &label, const QString &value, Qt::Alignment alignment = Qt::AlignLeft);
    QWidget *_withReturnBadge();
    QWidget *_refreshButton();
    QWidget *_timelineBand();
    QWidget *_actionStrip(int width);
    QWidget *_coverSection();
    QWidget *_coverPreview();
    QWidget *_measurements();
    QWidget *_otherConfigurations(int fieldWidth, int columns);
    QWidget *_colors(int boxWidth);
    QWidget *_relatedTo();
    QWidget *_orderLines();
    // "Related to", then the other lines under their heading.
    QWidget *_extras();
    QWidget *_heading(const QString &text, bool onDark);
    QWidget *_spinner(int height, bool onDark);
    QString _given(const QString &given, const QString &shown) const;

    OrderPage *_page;
    const SaleOrderExtended &_shown;
    const std::optional<SaleOrderLineExtended> &_cover;
    const std::optional<QList<SaleOrderLineExtended>> &_others;
    bool _refused;
    int _windowWidth;
};
