#pragma once

#include "ui/pages/order_wizard/order_step_wizard_page.h"

// Stands for a step whose page is not built yet: nothing to enter, always saves.
class PlaceholderStep : public OrderStepWizardPage {
    Q_OBJECT
public:
    PlaceholderStep(const QString &title, RequestNextStep onRequestNextStep = {}, QWidget *parent = nullptr);
    bool isDirty() const override { return !_saved; }
    QCoro::Task<bool> save() override;

private:
    bool _saved = false;
};
