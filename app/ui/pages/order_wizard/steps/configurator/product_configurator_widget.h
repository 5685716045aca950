#pragma once

#include "model/product_extended.h"
#include "platform/observable.h"
#include "ui/pages/order_wizard/order_step_wizard_page.h"
#include "ui/pages/order_wizard/wizard_form_shell.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <optional>
#include <vector>

class Form;
class RequiredSingleOptionSelector;
class StepFormLayout;

// The "config" step: one control per configurable attribute of the template (main ones by
// display type, then colours). Its first save resolves the variant and creates the order
// with its line; later saves update the order's lines.
class ProductConfiguratorWidget : public OrderStepWizardPage {
    Q_OBJECT
public:
    explicit ProductConfiguratorWidget(ProductExtended product, QWidget *parent = nullptr);

    bool validateStep() override;
    bool isDirty() const override;
    QCoro::Task<bool> save() override;

    // The wizard's configuration form (found by its key); none outside a wizard.
    Form *form() const;
    WizardFormShell *shell() const;

    // Visible unless both condition ids are set and the controlling field's value differs.
    static bool isVisible(const ProductAttribute &attribute, const QVariantMap &values);
    static bool isShortControl(const ProductAttribute &attribute);
    // "selector-dropdown-" and an index when a short radio and a short select neighbour.
    static QString pairingKey(const QList<ProductAttribute> &main, int index);
    static int minWidthFor(const QList<ProductAttribute> &main, int index);

private:
    void _scheduleRefresh();
    void _refresh();
    QWidget *_makeControl(const ProductAttribute &attribute, bool colour);

    ProductExtended _product;
    QPointer<Form> _form;
    StepFormLayout *_layout;
    RequiredSingleOptionSelector *_selector;
    QHash<QString, QPointer<QWidget>> _controls;
    std::optional<QVariantMap> _lastSaved;
    bool _refreshQueued = false;
    std::vector<qorb::Subscription> _subscriptions;
};
