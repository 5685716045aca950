#pragma once

#include "ui/pages/order_wizard/order_step_wizard_page.h"

#include <QVariantMap>

#include <functional>
#include <optional>

class Form;

// The last step: order and patient references and notes, written to the order with
// the configured order state; its confirm button runs the frame's next-step action.
class ProductSummaryWidget : public OrderStepWizardPage {
    Q_OBJECT
public:
    // `ensureOrder` creates the order when none exists yet; false when that failed.
    ProductSummaryWidget(RequestNextStep onRequestNextStep, std::function<QCoro::Task<bool>()> ensureOrder,
                         QWidget *parent = nullptr);

    bool validateStep() override;
    bool isDirty() const override;
    QCoro::Task<bool> save() override;
    Form *form() const { return _form; }

private:
    Form *_form;
    std::function<QCoro::Task<bool>()> _ensureOrder;
    std::optional<QVariantMap> _lastSaved;
};
