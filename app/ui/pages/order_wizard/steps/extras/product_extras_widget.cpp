/*
 * Builds the order step where optional products are switched on and their attributes filled in,
 * then saves the chosen ones. The form holds the values of switches and controls, while _selection
 * mirrors the switches by option id. A form change updates _selection and queues one _refresh,
 * which creates missing controls, removes those that no longer apply and puts the rest in order.
 * Saving sends the form's saved values, not its live ones, and here only validateStep calls
 * saveAndValidate, so it has to run before save. After a successful save, isDirty compares the
 * live state with the snapshots taken then.
 */
#include "ui/pages/order_wizard/steps/extras/product_extras_widget.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/utils/image_utils.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/order_wizard/steps/configurator/required_single_option_selector.h"
#include "ui/pages/order_wizard/steps/extras/picture_field.h"
#include "ui/pages/order_wizard/steps/step_support.h"
#include "ui/pages/order_wizard/wizard_form_shell.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcExtras, "qorb.wizard.extras")

namespace {

constexpr int logoSize = 58;

QString formKey()
{
    return QString::fromLatin1(OrderWizard::productOptionsFormKey);
}

// Empty while no customer is signed in, so callers test it before they read a setting.
const std::optional<Partner> &partner()
{
    return odoo().loggedInPartner().value();
}

// Attributes that were never assigned count as an empty list, so callers can loop without a check.
QList<ProductAttribute> attributesOf(const ProductExtended &option)
{
    return option.productAttributes.isAssigned() ? option.productAttributes.get() : QList<ProductAttribute>();
}

} // namespace

ProductExtrasWidget::ProductExtrasWidget(ProductExtended product, QWidget *parent)
    : OrderStepWizardPage({}, parent), _product(std::move(product))
{
    setObjectName(QStringLiteral("productExtras"));
    if (_product.optionalProductIds.isAssigned())
        _options = _product.optionalProductIds.get();
    // A form already registered under the key is reused; only when there is none does this widget
    // make one and own it.
    _form = Form::find(formKey());
    if (!_form)
        _form = new Form(formKey(), this);
    _selector = new RequiredSingleOptionSelector(this);
    // Has to follow the form lookup, because it writes to the form, and come before the rows,
    // because _makeRow takes each switch's starting value from _selection.
    _initSelection();

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(20, 20, 20, 20);
    columnLayout->setSpacing(16);
    _rows.resize(_options.size());
    for (int i = 0; i < _options.size(); ++i) {
        // Set before _makeRow runs, which reads the option's id, name and picture from the row.
        _rows[i].option = _options[i];
        columnLayout->addWidget(_makeRow(_rows[i]));
    }
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Connected after the rows are built, so that changes made while building do not queue a
    // refresh; the direct call below covers the first one. Every change queues a refresh, not just
    // that of a switch, since any field may control the visibility of an attribute.
    connect(_form, &Form::changed, this, [this](const QString &name, const QVariant &value) {
        for (const auto &option : _options) {
            if (name == switchName(option.id))
                _selection[option.id] = value.toBool();
        }
        _scheduleRefresh();
    });
    _refresh();
}

QString ProductExtrasWidget::switchName(qint64 optionId)
{
    return QStringLiteral("option_") + QString::number(optionId);
}

void ProductExtrasWidget::_initSelection()
{
    // A selection that is already filled is kept as it is.
    if (!_selection.isEmpty())
        return;
    const qint64 engraveId = firebase().companyEngraveId().value();
    for (const auto &option : _options) {
        // Only the engraving option can start on, and only for a signed-in customer whose logo is
        // active; the others start off.
        _selection[option.id] = option.id == engraveId && partner() && partner()->qorbEngraveLogoActive;
        const QString name = switchName(option.id);
        // A reused form may still hold switch values from before. They are set to the new defaults
        // so that the form and _selection agree from the start; equal values are left alone to
        // avoid a needless change.
        if (_form->hasField(name) && _form->value(name) != QVariant(_selection[option.id]))
            _form->setValue(name, _selection[option.id]);
    }
}

bool ProductExtrasWidget::isVisible(const ProductAttribute &attribute, const Form *form)
{
    if (!attribute.visibilityConditionAttrId)
        return true;
    // Choice controls are named by their attribute id, so the id of the controlling attribute is
    // also the name of its field.
    const QString name = QString::number(*attribute.visibilityConditionAttrId);
    if (!form || !form->field(name))
        return false;
    const QVariant value = form->value(name);
    const QString text = !value.isValid() || value.isNull() ? QString() : value.toString();
    const auto &wanted = attribute.visibilityConditionValueId;
    // Choice fields hold the value's id as text. With a condition on attribute 31 and value 204,
    // the attribute shows only while field "31" holds "204"; with no value named, it shows only
    // while that field is empty.
    return text == (wanted ? QString::number(*wanted) : QString());
}

// Looks up the customer's setting by code but returns the id of the matching value as text,
// because the dropdown's options are keyed by that id. A missing customer or an unmatched code is
// logged and leaves the dropdown without a default.
std::optional<QString> ProductExtrasWidget::engraveInitialValue(const ProductAttribute &attribute)
{
    const qint64 positionId = firebase().companyEngravePositionAttributeId().value();
    const qint64 sizeId = firebase().companyEngraveSizeAttributeId().value();
    if (attribute.id != positionId && attribute.id != sizeId)
        return std::nullopt;
    if (!partner()) {
        qCWarning(lcExtras) << "no signed-in customer for the engraving defaults";
        return std::nullopt;
    }
    const QString wanted = attribute.id == positionId ? partner()->qorbEngraveLogoPosition : partner()->qorbEngraveSize;
    for (const auto &value : attribute.values) {
        if (value.code.compare(wanted, Qt::CaseInsensitive) == 0)
            return QString::number(value.id);
    }
    qCWarning(lcExtras) << "no value of attribute" << attribute.id << "matches the customer's engraving setting";
    return std::nullopt;
}

QImage ProductExtrasWidget::optionImage(const ProductExtended &option)
{
    // The logo is fitted into a 58 x 58 square with its proportions kept, so a wide logo becomes
    // lower than the square.
    if (option.id == firebase().companyEngraveId().value() && partner() && !partner()->qorbEngraveLogoImage.isEmpty())
        return ImageUtils::getImageOrGeneric(partner()->qorbEngraveLogoImage)
            .scaled(logoSize, logoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage image =
        ImageUtils::getImageOrGeneric(option.image512.isEmpty() ? std::nullopt : std::optional<QString>(option.image512));
    // Large catalogue pictures are shown at the row's height.
    return image.height() > logoSize ? image.scaledToHeight(logoSize, Qt::SmoothTransformation) : image;
}

// Builds the lasting part of a row: picture, switch and an empty container. The switch, container
// and its layout are stored in the row, because _refreshRow later fills the container and _refresh
// reads both for the tab order.
QWidget *ProductExtrasWidget::_makeRow(Row &row)
{
    const QString id = QString::number(row.option.id);
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("extras-option-") + id);
    AppTheme::setRole(tile, "card");
    auto *layout = new QHBoxLayout(tile);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);
    auto *image = new QLabel(tile);
    image->setObjectName(QStringLiteral("extras-option-image-") + id);
    image->setAccessibleName(ViewKit::captioned(qorb::tr(QStringLiteral("Picture")), row.option.name));
    image->setPixmap(QPixmap::fromImage(optionImage(row.option)));
    layout->addWidget(image, 0, Qt::AlignTop);
    auto *body = new QVBoxLayout;
    body->setSpacing(8);
    row.toggle = new FormSwitch(_form, switchName(row.option.id), _selection.value(row.option.id), row.option.name, tile);
    row.toggle->setObjectName(QStringLiteral("wizard-field-") + switchName(row.option.id));
    body->addWidget(row.toggle);
    row.controls = new QWidget(tile);
    row.controls->setObjectName(QStringLiteral("extras-option-controls-") + id);
    row.controlsLayout = new QVBoxLayout(row.controls);
    row.controlsLayout->setContentsMargins(0, 0, 0, 0);
    row.controlsLayout->setSpacing(12);
    body->addWidget(row.controls);
    layout->addLayout(body, 1);
    return new ResponsiveOptionalProductGroup(tile);
}

// Picks the control by display type. A choice field is named by the attribute's id, but a text or
// picture field by the id of its first value: a select with id 31 gives field "31", a text
// attribute with first value 205 gives "205".
QWidget *ProductExtrasWidget::_makeControl(const ProductAttribute &attribute)
{
    const QString type = attribute.displayType;
    const bool choice = type == QLatin1String("select") || type == QLatin1String("radio");
    // Text and picture controls take their name from the first value, so an attribute without
    // values cannot have one and falls through to the plain label.
    const bool typed = (type == QLatin1String("text") || type == QLatin1String("file_upload")) && !attribute.values.isEmpty();
    if (!choice && !typed) {
        QStringList ids;
        for (const auto &value : attribute.values)
            ids << QString::number(value.id);
        const auto text = [](const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("null"); };
        // Other display types get a line of raw data in place of a control, for example "40 Colour
        // null null 7,8": id, name, the two condition ids and the value ids. It is no form field,
        // so it holds no value and is left out of the tab order.
        auto *label = new QLabel(QStringList{QString::number(attribute.id), attribute.name,
                                             text(attribute.visibilityConditionAttrId),
                                             text(attribute.visibilityConditionValueId), ids.join(QLatin1Char(','))}
                                     .join(QLatin1Char(' ')));
        label->setObjectName(QStringLiteral("wizard-attribute-") + QString::number(attribute.id));
        return label;
    }
    FormField *field = nullptr;
    if (choice) {
        const QString name = QString::number(attribute.id);
        // Engraving defaults apply to select attributes only; a radio attribute starts without a
        // value.
        const auto initial = type == QLatin1String("select") ? engraveInitialValue(attribute) : std::nullopt;
        auto *dropdown = new FormDropdown(_form, name, initial ? QVariant(*initial) : QVariant());
        QList<FormOption> options;
        for (const auto &value : attribute.values)
            options.append({QString::number(value.id), value.name});
        dropdown->setOptions(options);
        dropdown->setLabel(StepSupport::attributeLabel(attribute));
        if (!attribute.userHelp.isEmpty())
            dropdown->setHelpText(attribute.userHelp);
        if (attribute.required)
            dropdown->setValidators({FormValidators::required()});
        field = dropdown;
    } else if (type == QLatin1String("text")) {
        const ProductAttributeValue &value = attribute.values.first();
        const auto kind = value.dataType == QLatin1String("int")      ? FormTextInput::Kind::integer
                          : value.dataType == QLatin1String("number") ? FormTextInput::Kind::decimal
                                                                      : FormTextInput::Kind::text;
        auto *input = new FormTextInput(_form, QString::number(value.id), QStringLiteral(""), kind);
        input->setLabel(StepSupport::valueLabel(value));
        if (!value.userHelp.isEmpty())
            input->setHelpText(value.userHelp);
        StepSupport::setValueChecks(input, value);
        field = input;
    } else {
        const QString name = QString::number(attribute.values.first().id);
        auto *picture = new PictureField(_form, name, StepSupport::attributeLabel(attribute), attribute.userHelp);
        if (attribute.required)
            picture->setValidators({FormValidators::required()});
        field = picture;
    }
    field->setObjectName(QStringLiteral("wizard-field-") + field->name());
    return field;
}

void ProductExtrasWidget::_scheduleRefresh()
{
    // Several changes in one event share a single refresh. The zero timer also puts it off until
    // the current event is done, so a control is not disposed of while its own change signal is
    // still running.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change made during it can queue another.
        _refreshQueued = false;
        _refresh();
    });
}

void ProductExtrasWidget::_refresh()
{
    // A control made now may decide whether a later one shows: settle before ordering.
    for (int pass = 0; pass < 4; ++pass) {
        bool created = false;
        // The row is refreshed before the earlier result is looked at; the other way round, the
        // first new control would keep later rows from being refreshed in this pass.
        for (Row &row : _rows)
            created = _refreshRow(row) || created;
        // If attribute 10 depends on attribute 31 further down, pass one makes 31, pass two can
        // find its field and make 10, and pass three makes nothing and stops. Four passes bound
        // the loop for longer chains.
        if (!created)
            break;
    }
    // Collects each switch followed by its controls in layout order, then links neighbours, so
    // that Tab runs down the page even after controls were made late.
    QList<QWidget *> chain;
    QPointer<ProductExtrasWidget> self(this);
    for (Row &row : _rows) {
        chain.append(row.toggle);
        for (int i = 0; i < row.controlsLayout->count(); ++i) {
            QWidget *control = row.controlsLayout->itemAt(i)->widget();
            if (qobject_cast<FormField *>(control))
                chain.append(control);
        }
        // Only options switched on are handed over. The guard lets the selector find out later
        // whether this page still exists.
        if (_selection.value(row.option.id))
            _selector->schedule(attributesOf(row.option), formKey(), [self] { return !self.isNull(); });
    }
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Brings one row in line with the selection and the form: makes the controls that should show,
// drops the others and corrects their order. The result tells _refresh whether another pass is
// needed.
bool ProductExtrasWidget::_refreshRow(Row &row)
{
    const bool on = _selection.value(row.option.id);
    bool created = false;
    QList<QWidget *> shown;
    if (on) {
        for (const auto &attribute : attributesOf(row.option)) {
            if (!isVisible(attribute, _form))
                continue;
            // The lookup adds an empty entry for a new attribute, and a control destroyed
            // elsewhere reads as null, so both are made below. The reference stays valid
            // meanwhile, because a form change only queues a refresh and does not touch this map.
            QPointer<QWidget> &control = row.made[attribute.id];
            if (!control) {
                control = _makeControl(attribute);
                created = true;
            }
            shown.append(control);
        }
    }
    // With the option off the shown list is empty, so all of the row's controls go. Erasing
    // returns the next entry, which is why the iterator advances only in the other branch.
    for (auto it = row.made.begin(); it != row.made.end();) {
        if (!it.value() || !shown.contains(it.value().data())) {
            // The form keeps the field's value; the view goes.
            disposeWidget(it.value());
            it = row.made.erase(it);
        } else {
            ++it;
        }
    }
    // The layout is left alone when it already has the right controls in the right order.
    bool inOrder = row.controlsLayout->count() == shown.size();
    for (int i = 0; inOrder && i < shown.size(); ++i)
        inOrder = row.controlsLayout->itemAt(i)->widget() == shown[i];
    if (!inOrder) {
        // All are taken out before any is added back, so that the layout follows the order of the
        // attributes. Removing a control from the layout does not destroy it.
        for (QWidget *control : shown)
            row.controlsLayout->removeWidget(control);
        for (QWidget *control : shown)
            row.controlsLayout->addWidget(control);
    }
    // An empty container is hidden so that it takes no space under the switch.
    row.controls->setVisible(on && !shown.isEmpty());
    return created;
}

// Stores the form's values and runs the validators in one call; without a form the step does not
// pass.
bool ProductExtrasWidget::validateStep()
{
    Form *form = Form::find(formKey());
    return form && form->saveAndValidate();
}

bool ProductExtrasWidget::isDirty() const
{
    // Until the first successful save there is nothing to compare with, so the step counts as
    // changed.
    if (!_lastSavedValues || !_lastSavedSelection)
        return true;
    Form *form = Form::find(formKey());
    return !form || form->values() != *_lastSavedValues || _selection != *_lastSavedSelection;
}

QCoro::Task<bool> ProductExtrasWidget::save()
{
    // The page may be closed while the save is running; after the wait this pointer tells whether
    // the members still exist.
    QPointer<ProductExtrasWidget> self(this);
    std::exception_ptr failure;
    try {
        Form *form = Form::find(formKey());
        const QVariantMap saved = form ? form->savedValues() : QVariantMap();
        // The chosen options keep the order in which the product lists them.
        QList<ProductExtended> chosen;
        for (const auto &option : _options)
            if (_selection.value(option.id))
                chosen.append(option);
        Json formData = StepSupport::toJson(saved, saved.keys());
        co_await orderWizard().saveExtras(std::move(formData), std::move(chosen));
        if (!self)
            co_return false;
        // Snapshots are taken only once the save went through, so a failed one leaves the earlier
        // snapshots in place.
        _lastSavedValues = form ? form->values() : QVariantMap();
        _lastSavedSelection = _selection;
        co_return true;
    } catch (...) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block.
        failure = std::current_exception();
    }
    if (self)
        co_await StepSupport::reportSaveFailure(this, failure);
    co_return false;
}
