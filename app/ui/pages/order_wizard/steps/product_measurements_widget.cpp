/*
 * Builds one text input per value of the product's attributes whose code is among the measurement
 * options, and rebuilds them when those options change. Each input belongs to the wizard's
 * measurements form under its value id; the form does the checking in validateStep(), gives save()
 * the map to send and gives isDirty() the values to compare with the last saved ones. Placing the
 * inputs is left to the StepFormLayout. Focus changes across the application drive a bar with a
 * CLOSE button under the fields and keep the focused field in view.
 */
#include "ui/pages/order_wizard/steps/product_measurements_widget.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "logic/utils/image_utils.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/order_wizard/steps/step_form_layout.h"
#include "ui/pages/order_wizard/steps/step_support.h"
#include "ui/widgets/keyboard_focus.h"
#include "ui/widgets/view_kit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMeasurements, "qorb.wizard.measurements")

namespace {
// A field with its help picture, 100 by 100, to its right, named after the field's value.
QWidget *withHelpImage(FormField *field, const QString &base64, const QString &valueName)
{
    auto *row = new QWidget;
    row->setObjectName(field->objectName() + QStringLiteral("-row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    auto *picture = new QLabel(row);
    picture->setObjectName(field->objectName() + QStringLiteral("-help-image"));
    picture->setAccessibleName(ViewKit::captioned(qorb::tr(QStringLiteral("Help picture")), valueName));
    picture->setFixedSize(100, 100);
    picture->setAlignment(Qt::AlignCenter);
    // Scaled to a height of 100 with the proportions kept: a picture 200 wide and 400 high becomes
    // 50 by 100.
    picture->setPixmap(QPixmap::fromImage(ImageUtils::getImageOrGeneric(base64).scaledToHeight(100, Qt::SmoothTransformation)));
    layout->addWidget(picture, 0, Qt::AlignTop);
    return row;
}
} // namespace

ProductMeasurementsWidget::ProductMeasurementsWidget(ProductExtended product, QWidget *parent)
    : OrderStepWizardPage({}, parent), _product(std::move(product))
{
    setObjectName(QStringLiteral("productMeasurements"));
    _form = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _layout = new StepFormLayout(this);
    outer->addWidget(_layout, 1);
    // The keyboard assist: a bar whose control closes the typing.
    _assist = new QWidget(this);
    _assist->setObjectName(QStringLiteral("measurementsKeyboardAssist"));
    auto *assistLayout = new QHBoxLayout(_assist);
    assistLayout->setContentsMargins(20, 4, 20, 4);
    assistLayout->addStretch(1);
    _close = new QPushButton(qorb::tr(QStringLiteral("CLOSE")), _assist);
    _close->setObjectName(QStringLiteral("measurementsKeyboardClose"));
    // Named for what it closes: the header's Close shares its word.
    _close->setAccessibleName(qorb::tr(QStringLiteral("CLOSE keyboard")));
    _close->setFlat(true);
    connect(_close, &QPushButton::clicked, this, [this] {
        if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        _assist->hide();
    });
    assistLayout->addWidget(_close);
    _assist->hide();
    outer->addWidget(_assist);
    // focusChanged reports focus moves in the whole application, so _focusChanged has to sort out
    // which of them concern this page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { _focusChanged(now); });
    // The options may change after the page is built; the direct call of _build() below covers
    // those already there.
    _subscriptions.push_back(firebase().productOptionsMeasurement().listen([this](const auto &) { _build(); }));
    _build();
}

WizardFormShell *ProductMeasurementsWidget::shell() const
{
    return _layout->shell();
}

void ProductMeasurementsWidget::_focusChanged(QWidget *now)
{
    // The bar is itself a child of the page, so focus on CLOSE must not count as focus in a field.
    const bool inField = now && isAncestorOf(now) && !_assist->isAncestorOf(now);
    if (inField) {
        _assist->show();
        // The bar lies under the fields, which are built (and moved between the wide and the
        // compact form) after it: Tab reaches its CLOSE after them.
        QWidget *lastField = nullptr;
        // The focus chain is a ring: the walk starts after _layout and ends on coming back to it,
        // and the last match is kept.
        for (QWidget *w = _layout->nextInFocusChain(); w != _layout; w = w->nextInFocusChain()) {
            if (_layout->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
                lastField = w;
        }
        if (lastField)
            QWidget::setTabOrder(lastField, _close);
        // The focused field stays in view.
        for (QWidget *w = now->parentWidget(); w && w != this; w = w->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
                QWidget *field = now;
                // Climbs from the inner editor to the FormField round it, so that the whole field
                // is scrolled into view and not just the editor; without such a parent the focused
                // widget itself is used.
                while (field->parentWidget() && !qobject_cast<FormField *>(field))
                    field = field->parentWidget();
                scroll->ensureWidgetVisible(qobject_cast<FormField *>(field) ? field : now, 0, 30);
                break;
            }
        }
    } else if (!(now && _assist->isAncestorOf(now))) {
        _assist->hide();
    }
}

void ProductMeasurementsWidget::_leaveField(QWidget *field)
{
    // Enter leaves the field for the next one, as Tab does; after the last, for CLOSE.
    QWidget *next = _close;
    // Stops met before `field` are passed over. With inputs A, B and C, Enter in B goes to C;
    // Enter in C finds no further stop, so `next` is still CLOSE.
    bool after = false;
    for (QWidget *w = _layout->nextInFocusChain(); w != _layout; w = w->nextInFocusChain()) {
        if (w == field)
            after = true;
        else if (after && _layout->isAncestorOf(w) && KeyboardFocus::isTabStop(w)) {
            next = w;
            break;
        }
    }
    KeyboardFocus::focusStop(next, true);
}

void ProductMeasurementsWidget::_build()
{
    QList<QPointer<QWidget>> old = _built;
    _built.clear();
    QList<WizardFormItem> items;
    const QStringList codes = StepSupport::codes(firebase().productOptionsMeasurement().value());
    const QList<ProductAttribute> attributes =
        _product.productAttributes.isAssigned() ? _product.productAttributes.get() : QList<ProductAttribute>();
    for (const auto &attribute : attributes) {
        // Without a form, or with options that don't list the attribute's code, no field is made;
        // a later rebuild can still add it.
        if (!_form || !codes.contains(attribute.code))
            continue;
        for (const auto &value : attribute.values) {
            // Data types other than "int" and "number" are entered as plain text.
            const auto kind = value.dataType == QLatin1String("int")      ? FormTextInput::Kind::integer
                              : value.dataType == QLatin1String("number") ? FormTextInput::Kind::decimal
                                                                          : FormTextInput::Kind::text;
            // The id is the field's key in the form: value 42 is held under "42" and its widget is
            // called wizard-field-42.
            auto *field = new FormTextInput(_form, QString::number(value.id), {}, kind);
            field->setObjectName(QStringLiteral("wizard-field-") + QString::number(value.id));
            field->setLabel(StepSupport::valueLabel(value));
            if (!value.userHelp.isEmpty())
                field->setHelpText(value.userHelp);
            StepSupport::setValueChecks(field, value);
            connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this, edit = field->lineEdit()] { _leaveField(edit); });
            if (value.imageHelp.isEmpty()) {
                items.append({field, false, 0, {}});
                _built.append(field);
            } else {
                // The row takes the field as its child, so the row stands for both in `items` and
                // in `_built`.
                QWidget *row = withHelpImage(field, value.imageHelp, value.name);
                items.append({row, false, 280, QStringLiteral("measurement-image-help")});
                _built.append(row);
            }
        }
    }
    _layout->setItems(items);
    for (const auto &widget : old)
        disposeWidget(widget);
}

bool ProductMeasurementsWidget::validateStep()
{
    if (_form)
        qCInfo(lcMeasurements) << "measurements" << _form->values();
    // No form means not valid, so outside a wizard the step can't pass.
    return _form && _form->saveAndValidate();
}

bool ProductMeasurementsWidget::isDirty() const
{
    // A step never saved is dirty even if untouched. After a save, changing 12 to 13 makes it
    // dirty, and going back to 12 undoes that.
    return !_lastSaved || !_form || _form->values() != *_lastSaved;
}

QCoro::Task<bool> ProductMeasurementsWidget::save()
{
    QPointer<ProductMeasurementsWidget> self(this);
    QString failure;
    try {
        // Page and form can both go during the await, so each is watched by its own QPointer.
        QPointer<Form> form = _form;
        QVariantMap values = form ? form->savedValues() : QVariantMap();
        co_await orderWizard().saveMeasurements(_product, std::move(values));
        if (!self)
            co_return false;
        // isDirty() compares with values(), so that is what is kept here, not the savedValues()
        // that were sent.
        _lastSaved = form ? form->values() : QVariantMap();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcMeasurements) << "measurements save failed:" << e.what();
        // A catch block can't contain co_await, so the text is carried out and shown after it.
        failure = QString::fromUtf8(e.what());
    }
    // The user learns why the step stays.
    if (self)
        co_await StepSupport::saveFailed(this, failure);
    co_return false;
}
