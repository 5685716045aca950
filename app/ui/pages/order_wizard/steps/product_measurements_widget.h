#pragma once

#include "model/product_extended.h"
#include "ui/pages/order_wizard/order_step_wizard_page.h"

#include <QVariantMap>

#include <optional>

class Form;

// The "measurements" step: one field per value of the measurement attributes, checked by
// the value's type, pattern and bounds, saved as the first line's custom values.
class ProductMeasurementsWidget : public OrderStepWizardPage {
    Q_OBJECT
public:
    static inline const QString formKey = QStringLiteral("order-wizard-measurements");

    explicit ProductMeasurementsWidget(ProductExtended product, QWidget *parent = nullptr);

    bool validateStep() override;
    bool isDirty() const override;
    QCoro::Task<bool> save() override;
    Form *form() const { return _form; }

private:
    ProductExtended _product;
    Form *_form;
    std::optional<QVariantMap> _lastSaved;
};
