#pragma once

#include "model/product_extended.h"
#include "platform/observable.h"
#include "ui/pages/order_wizard/order_step_wizard_page.h"

#include <QPointer>
#include <QVariantMap>

#include <optional>
#include <vector>

class Form;
class QPushButton;
class StepFormLayout;
class WizardFormShell;

// The "measurements" step: one field per value of the measurement attributes, checked by
// the value's type, pattern and bounds, saved as the first line's custom values. Its
// fields live in the wizard's measurements form.
class ProductMeasurementsWidget : public OrderStepWizardPage {
    Q_OBJECT
public:
    explicit ProductMeasurementsWidget(ProductExtended product, QWidget *parent = nullptr);

    bool validateStep() override;
    bool isDirty() const override;
    QCoro::Task<bool> save() override;
    // The wizard's measurements form (found by its key); none outside a wizard.
    Form *form() const { return _form; }
    WizardFormShell *shell() const;
    // Shown while a field has the focus; takes the focus away.
    QPushButton *closeControl() const { return _close; }

private:
    void _build();
    void _focusChanged(QWidget *now);
    void _leaveField(QWidget *field);

    ProductExtended _product;
    QPointer<Form> _form;
    StepFormLayout *_layout;
    QWidget *_assist;
    QPushButton *_close;
    QList<QPointer<QWidget>> _built;
    std::optional<QVariantMap> _lastSaved;
    std::vector<qorb::Subscription> _subscriptions;
};
