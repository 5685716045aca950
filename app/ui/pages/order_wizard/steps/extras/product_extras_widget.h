#pragma once

#include "model/product_extended.h"
#include "platform/json.h"
#include "ui/pages/order_wizard/order_step_wizard_page.h"

#include <QHash>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QVariantMap>

#include <optional>

class Form;
class FormSwitch;
class QVBoxLayout;
class RequiredSingleOptionSelector;

// The "extras" step: one row per option template with an on/off switch; a selected option
// shows the controls of its attributes. The engraving option starts on for a customer with
// an active logo, its position and size at the customer's settings. Saving replaces the
// order's extra lines (every line after the first) by one line per selected option.
class ProductExtrasWidget : public OrderStepWizardPage {
    Q_OBJECT
public:
    explicit ProductExtrasWidget(ProductExtended product, QWidget *parent = nullptr);

    bool validateStep() override;
    bool isDirty() const override;
    QCoro::Task<bool> save() override;

    Form *form() const { return _form; }
    const QMap<qint64, bool> &selection() const { return _selection; }
    // The switch field of an option (an option's id may equal one of its attributes' ids).
    static QString switchName(qint64 optionId);

    // Hidden when the controlling field is missing from the form or holds another value
    // than the condition's (no value when the condition names none).
    static bool isVisible(const ProductAttribute &attribute, const Form *form);
    // The engraving position or size value whose code matches the signed-in customer's
    // setting in any letter case; none for other attributes.
    static std::optional<QString> engraveInitialValue(const ProductAttribute &attribute);
    // The signed-in customer's logo for the engraving option, else the option's image.
    static QImage optionImage(const ProductExtended &option);

private:
    struct Row {
        ProductExtended option;
        FormSwitch *toggle = nullptr;
        QWidget *controls = nullptr;
        QVBoxLayout *controlsLayout = nullptr;
        QHash<qint64, QPointer<QWidget>> made; // by attribute id
    };

    void _initSelection();
    QWidget *_makeRow(Row &row);
    QWidget *_makeControl(const ProductAttribute &attribute);
    void _scheduleRefresh();
    void _refresh();
    bool _refreshRow(Row &row);

    ProductExtended _product;
    QList<ProductExtended> _options;
    Form *_form;
    RequiredSingleOptionSelector *_selector;
    std::vector<Row> _rows;
    QMap<qint64, bool> _selection;
    std::optional<QVariantMap> _lastSavedValues;
    std::optional<QMap<qint64, bool>> _lastSavedSelection;
    bool _refreshQueued = false;
};
