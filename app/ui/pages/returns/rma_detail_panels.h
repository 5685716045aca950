#pragma once

// Usage:
//   auto *pickup = new RmaPickupDetailsWidget(rma);
//   auto *quote = new RmaQuoteDetailsWidget(rma, [this](const Rma &r) { openQuotation(r); });
// The pickup, delivery and quotation panels of a return, built from what the return
// already holds; they load nothing and keep no state.

#include "model/rma.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace RmaPanelValues {
// The picking's scheduled day in the locale's "yMMMd" form; "Available soon" without one.
QString dateValue(const std::optional<StockPicking> &picking, const QLocale &locale = QLocale(),
                  const QTimeZone &zone = QTimeZone::systemTimeZone());
// A backend date and time in UTC ("2024-03-05 10:00:00"), as its day in `zone`, or a bare day
// ("2024-03-05") as it is, in the locale's "yMMMd" form; empty when it does not read as a date.
QString skeletonDate(const QString &backendDateTime, const QLocale &locale = QLocale(),
                     const QTimeZone &zone = QTimeZone::systemTimeZone());
QString trackingValue(const std::optional<StockPicking> &picking);

struct QuoteStatus {
    QString mark;
    QString word;
    QColor color;
    QString explanation;
    // The "Review & validate" button and the note.
    bool canValidate = false;
};
QuoteStatus quoteStatus(const std::optional<SaleOrderExtended> &quotation);
} // namespace RmaPanelValues

// Common frame of the three panels: title with its state badge, then the body.
class RmaDetailsPanel : public QWidget {
    Q_OBJECT
protected:
    RmaDetailsPanel(const QString &title, const QString &badge, int height, const char *objectName);
    QVBoxLayout *body() const { return _body; }
    // An icon line: caption over value, or caption with a checkbox.
    void addValueLine(char32_t icon, const QString &caption, const QString &value, const char *valueName);
    void addCheckLine(char32_t icon, const QString &caption, bool ticked, const char *name);
    void addExplanation(const QString &text, const char *name);

private:
    QVBoxLayout *_body;
};

class RmaPickupDetailsWidget : public RmaDetailsPanel {
    Q_OBJECT
public:
    explicit RmaPickupDetailsWidget(const Rma &rma, QWidget *parent = nullptr);
};

class RmaDeliveryDetailsWidget : public RmaDetailsPanel {
    Q_OBJECT
public:
    explicit RmaDeliveryDetailsWidget(const Rma &rma, QWidget *parent = nullptr);
};

// Needs a return with a repair.
class RmaQuoteDetailsWidget : public RmaDetailsPanel {
    Q_OBJECT
public:
    RmaQuoteDetailsWidget(const Rma &rma, std::function<void(const Rma &)> onValidate, QWidget *parent = nullptr);
};
