/*
 * Shows a control for each product attribute that currently applies and saves the answers to the
 * order. Changes of the form and of the two lists of attribute codes all lead to _scheduleRefresh,
 * which folds them into one _refresh on a later turn of the event loop. That pass works out the
 * visible attributes, reuses or makes their controls, gives them to the step layout, disposes of
 * the rest and lets the selector fill in forced choices. Saving reads the form's saved values,
 * while isDirty compares its live values with those kept after the last successful save.
 */
#include "ui/pages/order_wizard/steps/configurator/product_configurator_widget.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/order_wizard/steps/configurator/required_single_option_selector.h"
#include "ui/pages/order_wizard/steps/step_form_layout.h"
#include "ui/pages/order_wizard/steps/step_support.h"
#include "ui/pages/order_wizard/wizard_form_shell.h"
#include "ui/responsive/breakpoints.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/view_kit.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QList<FormOption> optionsOf(const ProductAttribute &attribute)
{
    QList<FormOption> options;
    for (const auto &value : attribute.values)
        options.append({QString::number(value.id), value.name});
    return options;
}
} // namespace

ProductConfiguratorWidget::ProductConfiguratorWidget(ProductExtended product, QWidget *parent)
    : OrderStepWizardPage({}, parent), _product(std::move(product))
{
    setObjectName(QStringLiteral("productConfigurator"));
    // Looked up once, so the form has to exist before this widget is built. Without it _refresh
    // makes no controls and validateStep fails.
    _form = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
    _selector = new RequiredSingleOptionSelector(this);
    _layout = new StepFormLayout(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_layout);
    if (_form)
        connect(_form, &Form::changed, this, &ProductConfiguratorWidget::_scheduleRefresh);
    // Either list can change after the step is built, and both decide which attributes get a
    // control. The callbacks use this, so the subscriptions are kept as members of the widget.
    _subscriptions.push_back(firebase().productOptionsAttributes().listen([this](const auto &) { _scheduleRefresh(); }));
    _subscriptions.push_back(firebase().productOptionsColors().listen([this](const auto &) { _scheduleRefresh(); }));
    // Runs directly instead of being queued, so the controls exist when the constructor returns.
    _refresh();
}

// Form values are keyed by attribute id as text. With condition attribute 7 and value 31, the
// attribute shows when values["7"] reads "31"; while attribute 7 has no answer it stays hidden.
bool ProductConfiguratorWidget::isVisible(const ProductAttribute &attribute, const QVariantMap &values)
{
    if (!attribute.visibilityConditionAttrId || !attribute.visibilityConditionValueId)
        return true;
    const QVariant v = values.value(QString::number(*attribute.visibilityConditionAttrId));
    if (!v.isValid() || v.isNull())
        return false;
    return v.toString() == QString::number(*attribute.visibilityConditionValueId);
}

// Short means a name of at most 24 characters, no help text and at most three values of up to 16
// characters each. An attribute without values passes the last test too.
bool ProductConfiguratorWidget::isShortControl(const ProductAttribute &attribute)
{
    if (attribute.displayName.size() > 24 || !attribute.userHelp.isEmpty() || attribute.values.size() > 3)
        return false;
    return std::all_of(attribute.values.begin(), attribute.values.end(),
                       [](const ProductAttributeValue &v) { return v.name.size() <= 16; });
}

// Both members of a pair get the key of the lower index: a short radio at 2 and a short select at
// 3 both return "selector-dropdown-2". The next neighbour is tried before the previous one.
// Indexes refer to the whole main list, hidden attributes included, so a key does not shift when
// another attribute appears or goes.
QString ProductConfiguratorWidget::pairingKey(const QList<ProductAttribute> &main, int index)
{
    const auto isPair = [&](int i, int j) {
        const QString a = main[i].displayType;
        const QString b = main[j].displayType;
        const bool kinds = (a == QLatin1String("radio") && b == QLatin1String("select"))
                           || (a == QLatin1String("select") && b == QLatin1String("radio"));
        return kinds && isShortControl(main[i]) && isShortControl(main[j]);
    };
    if (index + 1 < main.size() && isPair(index, index + 1))
        return QStringLiteral("selector-dropdown-") + QString::number(index);
    if (index > 0 && isPair(index - 1, index))
        return QStringLiteral("selector-dropdown-") + QString::number(index - 1);
    return {};
}

// Pairing is tested first because it allows a smaller width: a short radio beside a short select
// needs 240, but 320 alone. A select with a 30 character name is not short, so it cannot pair and
// gets 360. A result of 0 means that no case applied.
int ProductConfiguratorWidget::minWidthFor(const QList<ProductAttribute> &main, int index)
{
    const ProductAttribute &a = main[index];
    const bool radio = a.displayType == QLatin1String("radio");
    if (!pairingKey(main, index).isEmpty())
        return radio ? 240 : 200;
    if (radio)
        return 320;
    return a.displayName.size() > 24 || a.userHelp.size() > 36 ? 360 : 0;
}

void ProductConfiguratorWidget::_scheduleRefresh()
{
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    // Having this as context drops the call if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change made during it queues another pass instead
        // of being lost.
        _refreshQueued = false;
        _refresh();
    });
}

namespace {

// Text of an attribute without a control: shown on wide windows, empty in the compact column.
// The step's layout moves its controls between the two and shows them again in the window.
class WideOnlyLabel : public QLabel {
public:
    // The label has no parent yet, so the window class read here may not be that of its final
    // window; showEvent reads it again.
    explicit WideOnlyLabel(const QString &text) : _text(text) { _update(); }

protected:
    void showEvent(QShowEvent *event) override
    {
        _update();
        QLabel::showEvent(event);
    }

private:
    // Empties the text instead of hiding the label, since an explicitly hidden label would get no
    // show event to bring the text back.
    void _update() { setText(Breakpoints::of(this) == WindowClass::compact ? QString() : _text); }

    QString _text;
};

} // namespace

// The field is named after the attribute id, which isVisible and save rely on to find its value. A
// colour becomes a drop-down whatever its display type. An unknown display type gives a plain
// label, which adds no field to the form.
QWidget *ProductConfiguratorWidget::_makeControl(const ProductAttribute &attribute, bool colour)
{
    const QString name = QString::number(attribute.id);
    FormField *field = nullptr;
    if (colour) {
        auto *dropdown = new FormDropdown(_form, name, {});
        dropdown->setOptions(optionsOf(attribute));
        // Colours are marked and validated as required whatever the attribute says. The common
        // part below therefore skips them, or it would replace this label.
        dropdown->setLabel(attribute.displayName + QStringLiteral(" (*)"));
        dropdown->setValidators({FormValidators::required()});
        for (int i = 0; i < attribute.values.size(); ++i) {
            if (attribute.values[i].imageUrl.isEmpty())
                continue;
            // Serves only to load the picture and is never shown itself. As a child of the
            // drop-down it is destroyed with it.
            auto *image = new NetworkImage(dropdown);
            image->hide();
            // The drop-down lists the values in their order.
            QPointer<QComboBox> combo = dropdown->comboBox();
            // The picture may arrive late, so the combo box and the index are checked again before
            // the icon is set.
            connect(image, &NetworkImage::stateChanged, dropdown, [combo, image, at = int(i)](NetworkImage::State state) {
                if (state == NetworkImage::State::loaded && combo && at < combo->count())
                    combo->setItemIcon(at, QIcon(ViewKit::circular(image->image(), 24)));
            });
            // Set after connecting, so that a picture available at once is not missed.
            image->setUrl(attribute.values[i].imageUrl);
        }
        field = dropdown;
    } else if (attribute.displayType == QLatin1String("select")) {
        auto *dropdown = new FormDropdown(_form, name, {});
        dropdown->setOptions(optionsOf(attribute));
        field = dropdown;
    } else if (attribute.displayType == QLatin1String("radio")) {
        auto *segmented = new FormSegmented(_form, name, {});
        segmented->setOptions(optionsOf(attribute));
        field = segmented;
    } else if (attribute.displayType == QLatin1String("pills")) {
        auto *chips = new FormChips(_form, name, {});
        chips->setOptions(optionsOf(attribute));
        field = chips;
    } else {
        auto *label = new WideOnlyLabel(QString::number(attribute.id) + QLatin1Char(' ') + attribute.name);
        label->setObjectName(QStringLiteral("wizard-field-") + name);
        return label;
    }
    field->setObjectName(QStringLiteral("wizard-field-") + name);
    if (!colour) {
        field->setLabel(StepSupport::attributeLabel(attribute));
        if (attribute.required)
            field->setValidators({FormValidators::required()});
    }
    if (!attribute.userHelp.isEmpty())
        field->setHelpText(attribute.userHelp);
    return field;
}

void ProductConfiguratorWidget::_refresh()
{
    // Unassigned attributes count as none. The conditional yields a temporary list, which the
    // const reference keeps alive until the method ends.
    const QList<ProductAttribute> &all =
        _product.productAttributes.isAssigned() ? _product.productAttributes.get() : QList<ProductAttribute>();
    const QStringList mainCodes = StepSupport::codes(firebase().productOptionsAttributes().value());
    const QStringList colourCodes = StepSupport::codes(firebase().productOptionsColors().value());
    if (!_form)
        return;
    const QVariantMap values = _form->values();
    QList<ProductAttribute> main;
    for (const auto &a : all)
        if (mainCodes.contains(a.code))
            main.append(a);

    QList<WizardFormItem> items;
    QSet<QString> shown;
    QList<ProductAttribute> chosen;
    for (int i = 0; i < main.size(); ++i) {
        if (!isVisible(main[i], values))
            continue;
        // The prefix keeps the roles apart: attribute 12 is "m12" as a main control and "c12" as a
        // colour. If it moves from one list to the other, a new control is made and the old one
        // disposed of.
        const QString key = QStringLiteral("m") + QString::number(main[i].id);
        // The lookup is null both for an unknown key and for a control destroyed elsewhere, and
        // either way a new one is made. A live control is reused, so a form change does not
        // rebuild the field being edited.
        if (!_controls.value(key))
            _controls.insert(key, _makeControl(main[i], false));
        shown.insert(key);
        chosen.append(main[i]);
        const bool pills = main[i].displayType == QLatin1String("pills");
        const bool known = pills || main[i].displayType == QLatin1String("select") || main[i].displayType == QLatin1String("radio");
        items.append({_controls.value(key), pills, known ? minWidthFor(main, i) : 0,
                      known && !pills ? pairingKey(main, i) : QString()});
    }
    // Position of the first colour and so of its heading: after three main items it is 3. If no
    // colour follows, the heading is left out.
    const qsizetype firstColour = items.size();
    for (const auto &a : all) {
        if (!colourCodes.contains(a.code) || !isVisible(a, values))
            continue;
        // One field per name: an attribute in both lists keeps its main control.
        if (mainCodes.contains(a.code))
            continue;
        const QString key = QStringLiteral("c") + QString::number(a.id);
        if (!_controls.value(key))
            _controls.insert(key, _makeControl(a, true));
        shown.insert(key);
        chosen.append(a);
        items.append({_controls.value(key), false, 0, {}});
    }
    QList<QPointer<QWidget>> gone;
    // Controls not used in this pass leave the map now but are disposed of only after the layout
    // has its new items. erase returns the next iterator, so only the other branch advances.
    for (auto it = _controls.begin(); it != _controls.end();) {
        if (!shown.contains(it.key())) {
            gone.append(it.value());
            it = _controls.erase(it);
        } else {
            ++it;
        }
    }
    // The old shell goes first: it still lays the hidden controls out.
    QMap<int, QString> headings;
    if (firstColour < items.size())
        headings.insert(int(firstColour), qorb::tr(QStringLiteral("Colors")));
    _layout->setItems(items, headings);
    for (const auto &control : gone)
        disposeWidget(control);
    QPointer<ProductConfiguratorWidget> self(this);
    // Only the visible attributes are passed, so a hidden one is not given an answer. The pass
    // runs later, hence the check that this widget still exists.
    _selector->schedule(chosen, QString::fromLatin1(OrderWizard::configuratorFormKey), [self] { return !self.isNull(); });
}

Form *ProductConfiguratorWidget::form() const
{
    return _form;
}

WizardFormShell *ProductConfiguratorWidget::shell() const
{
    return _layout->shell();
}

bool ProductConfiguratorWidget::validateStep()
{
    return _form && _form->saveAndValidate();
}

// A step that was never saved is dirty, and so is one without a form. Changing a value and then
// changing it back makes it clean again.
bool ProductConfiguratorWidget::isDirty() const
{
    return !_lastSaved || !_form || _form->values() != *_lastSaved;
}

QCoro::Task<bool> ProductConfiguratorWidget::save()
{
    // The widget can be destroyed while the save is awaited, so self is checked before any member
    // is used again.
    QPointer<ProductConfiguratorWidget> self(this);
    // A catch block cannot contain co_await, so the exception is kept and reported after it.
    std::exception_ptr failure;
    try {
        QPointer<Form> form = _form;
        const QVariantMap saved = form ? form->savedValues() : QVariantMap();
        // A QVariantMap is sorted by key, so the product's order has to be passed separately. With
        // attributes 5, 3 and saved keys 3, 5, 9 the order is 5, 3, 9: keys without an attribute
        // go last.
        QStringList order;
        for (const auto &a : _product.productAttributes.get())
            if (saved.contains(QString::number(a.id)))
                order.append(QString::number(a.id));
        for (const auto &key : saved.keys())
            if (!order.contains(key))
                order.append(key);
        Json formData = StepSupport::toJson(saved, order);
        co_await orderWizard().saveConfiguration(std::move(formData), _product);
        if (!self)
            co_return false;
        _lastSaved = form ? form->values() : QVariantMap();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        co_await StepSupport::reportSaveFailure(this, failure);
    co_return false;
}

