/*
 * Builds the pages of the return wizard, from the description to the photos; each adds its fields
 * to the Form it is given and answers validateStep. Addresses, products, operations and problems
 * come from rmaManager() through static coroutines, started by a zero timer once the constructor
 * is done, which hold their page by QPointer and test it again after the wait. A page shows
 * "Loading" first, then the list, a notice that it is empty, or the error. Fields that depend on
 * such a list exist in the form only after it has arrived, and validation takes account of that.
 */
#include "ui/pages/returns/wizard/rma_steps.h"
#include "ui/widgets/widget_disposal.h"
#include "ui/widgets/accessible_combo.h"

#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/forms/form_fields.h"
#include "logic/returns/rma_line_builder.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/pages/returns/wizard/rma_photo_field.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRmaSteps, "qorb.ui.rma_wizard")

namespace {

QLabel *centredText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel *errorLabel(const QString &text, QWidget *parent)
{
    QLabel *label = centredText(text, parent);
    AppTheme::setRole(label, "error");
    return label;
}

// Reuses the label that showed "Loading", so the error appears in its place, and shows it in case
// it was hidden.
void showError(QLabel *label, const QString &text)
{
    label->setText(text);
    AppTheme::setRole(label, "error");
    label->show();
}

} // namespace

// ---- contract ----

RmaStep::RmaStep(Form *form, QWidget *parent) : QWidget(parent), _form(form) {}

// Default for pages with no rule beyond their fields' validators.
bool RmaStep::validateStep()
{
    return validateForm();
}

// Default for pages with nothing to store: finishes at once and reports success.
QCoro::Task<bool> RmaStep::save()
{
    co_return true;
}

// Saves the fields' values and runs their validators in one go. The saved values can be read
// afterwards, which the products page relies on. Without a form the answer is false.
bool RmaStep::validateForm()
{
    if (!_form)
        return false;
    const bool valid = _form->saveAndValidate();
    qCDebug(lcRmaSteps).noquote() << "validateStep() form values: " + RmaLineBuilder::logText(_form->savedValues())
                                         + QStringLiteral(" validated = ")
                                  << valid;
    return valid;
}

// ---- description ----

RmaDescriptionWidget::RmaDescriptionWidget(Form *form, QWidget *parent) : RmaStep(form, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 100);
    auto *field = new FormTextInput(form, QStringLiteral("description"), QString(), FormTextInput::Kind::multiLine, this);
    field->setHelpText(qorb::tr(QStringLiteral("Please, describe your problem")));
    field->setValidators({FormValidators::required(qorb::tr(QStringLiteral("Please select a problem")))});
    field->setRequired(true);
    // No label: the help line names the text.
    field->textEdit()->setAccessibleName(qorb::tr(QStringLiteral("Please, describe your problem")) + QStringLiteral(" (*)"));
    field->textEdit()->setMinimumHeight(120);
    // Tab moves on to the next control instead of typing a tab, so keyboard users are not caught
    // in the text.
    field->textEdit()->setTabChangesFocus(true);
    layout->addWidget(field, 1);
}

// ---- delivery address ----

RmaDeliveryAddressSelectionWidget::RmaDeliveryAddressSelectionWidget(Form *form, qint64 orderId, QWidget *parent)
    : RmaStep(form, parent), _status(centredText({}, this)), _caption(new QLabel(this)), _list(new QListWidget(this)),
      _refusal(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addWidget(_status, 1);
    // A required choice, marked as required fields are.
    const QString caption = qorb::tr(QStringLiteral("Delivery Address")) + QStringLiteral(" (*)");
    _caption->setText(caption);
    // Ties the caption to the list, so that a mnemonic in the caption would move the focus there.
    _caption->setBuddy(_list);
    AppTheme::setRole(_caption, "fieldLabel");
    // Caption and list stay hidden until _show has addresses to put in them.
    _caption->hide();
    _refusal->setObjectName(QStringLiteral("deliveryAddressError"));
    _refusal->setWordWrap(true);
    AppTheme::setRole(_refusal, "fieldError");
    _refusal->hide();
    layout->addWidget(_caption);
    layout->addWidget(_list);
    layout->addWidget(_refusal);
    layout->addStretch(1);
    _list->setAccessibleName(caption);
    _list->setAccessibleDescription(qorb::tr(QStringLiteral("Required")));
    _list->setIconSize(QSize(60, 60));
    _list->setSpacing(4);
    // The page scrolls, not the list.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->hide();
    _status->hide();
    // Click, Space, the arrow keys or Enter choose a row.
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { select(_list->row(item)); });
    // Covers moves with the arrow keys, which select a row without activating it. An emptied
    // selection is ignored, so the last choice stands.
    connect(_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = _list->selectedItems();
        if (!chosen.isEmpty())
            select(_list->row(chosen.first()));
    });
    // Added only where missing, so a page built again on the same form leaves an existing field
    // alone. validateStep goes by _selectedIndex, not by this field.
    if (form && !form->hasField(QStringLiteral("partner_shipping_id")))
        form->addHiddenField(QStringLiteral("partner_shipping_id"), {});
    // Waits for the event loop, so loading starts after the constructor has returned. With this as
    // context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this, orderId] { _load(this, orderId); });
}

QString RmaDeliveryAddressSelectionWidget::subtitle(const DeliveryAddress &address)
{
    return QStringList{address.street, address.city, address.zip, address.countryName.value_or(QString())}.join(
        QStringLiteral(", "));
}

// The code before the first co_await may use self untested, because the page itself makes the
// call; after the wait it may be gone.
QCoro::Task<> RmaDeliveryAddressSelectionWidget::_load(QPointer<RmaDeliveryAddressSelectionWidget> self, qint64 orderId)
{
    auto *spinner = self->_status;
    spinner->setText(qorb::tr(QStringLiteral("Loading")));
    spinner->show();
    QList<DeliveryAddress> addresses;
    std::exception_ptr failure;
    try {
        addresses = co_await rmaManager().getShippingAddresses(orderId);
    } catch (...) {
        // The exception is kept rather than handled here, so that one test of self below serves
        // both success and failure.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showError(self->_status, qorb::tr(QStringLiteral("Error loading delivery addresses: {error}"),
                                          {{QStringLiteral("error"), qorb::exceptionText(failure)}}));
        co_return;
    }
    self->_show(addresses);
}

// Rows are added in the order of _addresses, so a row number is also the index into that list;
// select depends on this. Sorting one without the other would store the wrong address.
void RmaDeliveryAddressSelectionWidget::_show(const QList<DeliveryAddress> &addresses)
{
    _addresses = addresses;
    if (addresses.isEmpty()) {
        // The status label is still showing from the load, so changing its text is enough. The
        // list stays hidden and validateStep refuses without a further message.
        _status->setText(qorb::tr(QStringLiteral("No delivery addresses found for this order")));
        return;
    }
    _status->hide();
    for (const DeliveryAddress &address : addresses) {
        // Passing _list as the parent appends the item. The picture is cut to the 60 pixels set as
        // icon size.
        auto *item = new QListWidgetItem(QIcon(ViewKit::circular(ImageUtils::getImageOrGeneric(address.avatar256), 60, AppTheme::tokens().divider)),
                                         address.name + QLatin1Char('\n') + subtitle(address), _list);
        item->setSizeHint(QSize(0, 72));
    }
    // Tall enough for every row: the page scrolls, not the list.
    int height = 2 * _list->frameWidth();
    // Each row counts its own height plus the spacing above and below. Three rows of 72 with a
    // spacing of 4 and a frame of 1 give 2 + 3 × 80 = 242.
    for (int i = 0; i < _list->count(); ++i)
        height += _list->sizeHintForRow(i) + 2 * _list->spacing();
    _list->setFixedHeight(height);
    _caption->show();
    _list->show();
}

// The single place where a choice is recorded, whether it comes from the mouse, the keyboard or a
// caller. An index outside the list, such as -1 for an item not found, changes nothing.
void RmaDeliveryAddressSelectionWidget::select(int index)
{
    if (index < 0 || index >= _addresses.size())
        return;
    _selectedIndex = index;
    _refusal->hide();
    // Takes back the refusal that validateStep may have put here for screen readers.
    _list->setAccessibleDescription(qorb::tr(QStringLiteral("Required")));
    // Setting the row raises the selection signal, which calls select again with the same index;
    // that stores the same choice once more and changes nothing else.
    if (_list->currentRow() != index)
        _list->setCurrentRow(index);
    // The form gets the address's id, not its position in the list.
    if (form())
        form()->setValue(QStringLiteral("partner_shipping_id"), _addresses[index].id);
    qCDebug(lcRmaSteps) << "Selected delivery address:" << _addresses[index].id;
}

// Goes by the chosen row alone and does not run the form's validators.
bool RmaDeliveryAddressSelectionWidget::validateStep()
{
    if (_selectedIndex && *_selectedIndex >= 0)
        return true;
    // With addresses to choose from, the refusal says what is missing; without, the page
    // already says why none can be chosen.
    if (!_addresses.isEmpty()) {
        const QString message = qorb::tr(QStringLiteral("Please select a delivery address"));
        _refusal->setText(message);
        _refusal->show();
        // The list receives the focus next, so a screen reader can give the reason along with it.
        _list->setAccessibleDescription(message);
        _list->setFocus(Qt::OtherFocusReason);
        ViewKit::reveal(_refusal);
    }
    return false;
}

// ---- products ----

RmaSelectableProductsWidget::RmaSelectableProductsWidget(Form *form, qint64 orderId, QWidget *parent)
    : RmaStep(form, parent), _status(centredText({}, this)), _hint(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addWidget(_status);
    _hint->setText(qorb::tr(
        QStringLiteral("Select the product(s) you want to return and the quantity for each product.")));
    _hint->setObjectName(QStringLiteral("rmaProductsHint"));
    _hint->setWordWrap(true);
    AppTheme::setRole(_hint, "fieldError");
    // Stays hidden until products are shown; before that there is nothing to select.
    _hint->hide();
    layout->addWidget(_hint);
    _rows = new QVBoxLayout;
    _rows->setSpacing(15);
    layout->addLayout(_rows);
    layout->addStretch(1);
    // The two loads run side by side and may finish in either order. Each ends in _showOperations,
    // which copes with rows that lack operations and with operations that lack rows.
    QTimer::singleShot(0, this, [this, orderId] {
        _loadLines(this, orderId);
        _loadOperations(this);
    });
}

// Writes whole numbers with one decimal: 3 becomes "3.0", 2.5 stays "2.5". Text with an exponent,
// such as "1e+20", is left as it is, since ".0" after it would make no number.
QString RmaSelectableProductsWidget::decimalText(double value)
{
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Returns the message to show, or nothing when the value is fine. Only whole numbers pass: "2.5"
// and empty text are refused as invalid. The limit itself may be fractional; with a max of 2.5, 2
// passes and 3 does not.
std::optional<QString> RmaSelectableProductsWidget::checkQuantity(const QVariant &value, double max)
{
    bool ok = false;
    const qint64 n = FormValidators::textOf(value).trimmed().toLongLong(&ok);
    if (!ok)
        return qorb::tr(QStringLiteral("Enter a valid number"));
    if (n < 0)
        return qorb::tr(QStringLiteral("Min 0"));
    if (double(n) > max)
        return qorb::tr(QStringLiteral("Max {max}"), {{QStringLiteral("max"), decimalText(max)}});
    return std::nullopt;
}

// Gives the text for the next quantity, or nothing when the button should have no effect. With a
// max of 3, up from "2" gives "3", up from "3" gives nothing, and down from "0" gives nothing.
std::optional<QString> RmaSelectableProductsWidget::step(const QVariant &current, int direction, double max)
{
    bool ok = false;
    qint64 n = FormValidators::textOf(current).trimmed().toLongLong(&ok);
    // Unreadable text counts as 0, so pressing plus on an empty field gives "1" if the max allows
    // it.
    if (!ok)
        n = 0;
    if (direction < 0 && n > 0)
        return QString::number(n - 1);
    if (direction > 0 && double(n) < max)
        return QString::number(n + 1);
    return std::nullopt;
}

QCoro::Task<> RmaSelectableProductsWidget::_loadLines(QPointer<RmaSelectableProductsWidget> self, qint64 orderId)
{
    self->_status->setText(qorb::tr(QStringLiteral("Loading")));
    QList<RmaSelectableOrderLine> lines;
    std::exception_ptr failure;
    try {
        lines = co_await rmaManager().getSelectablesOrderLines(orderId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showError(self->_status, qorb::tr(QStringLiteral("Error: {error}"), {{QStringLiteral("error"), qorb::exceptionText(failure)}}));
        co_return;
    }
    self->_showLines(lines);
}

// Result or error is stored in the page instead of being shown directly, because the product rows
// may not exist yet.
QCoro::Task<> RmaSelectableProductsWidget::_loadOperations(QPointer<RmaSelectableProductsWidget> self)
{
    QList<RmaOperation> operations;
    std::exception_ptr failure;
    try {
        operations = co_await rmaManager().getRmaOperations();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->_operationsError = qorb::tr(QStringLiteral("Error: {error}"), {{QStringLiteral("error"), qorb::exceptionText(failure)}});
    else
        self->_operations = operations;
    self->_showOperations();
}

void RmaSelectableProductsWidget::_showLines(const QList<RmaSelectableOrderLine> &lines)
{
    if (lines.isEmpty()) {
        _status->setText(qorb::tr(QStringLiteral("No products available for selection.")));
        return;
    }
    _status->hide();
    // The hint greets the user as soon as there are products, not just after a failed check, and
    // goes once validateStep has found a quantity.
    _hint->setVisible(!_hasQuantity);
    for (const RmaSelectableOrderLine &line : lines)
        _rows->addWidget(_row(line));
    // If the operations came first, this fills the new rows; otherwise it puts "Loading" in them
    // until _loadOperations finishes.
    _showOperations();
}

QWidget *RmaSelectableProductsWidget::_row(const RmaSelectableOrderLine &line)
{
    const QString key = QString::number(line.saleLineId);
    const QString who = line.saleLineName.isEmpty() ? line.productName : line.saleLineName;
    Form *f = form();
    if (f) {
        // These ids have no control on the page; they travel in the form beside the quantity. A
        // line without a picking or move gets an empty value, so the field exists for each row.
        f->addHiddenField(QStringLiteral("productId_") + key, line.productId);
        f->addHiddenField(QStringLiteral("pickingId_") + key,
                          line.pickingId ? QVariant(*line.pickingId) : QVariant());
        f->addHiddenField(QStringLiteral("moveId_") + key, line.moveId ? QVariant(*line.moveId) : QVariant());
    }
    auto *row = new QWidget(this);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *image = new QLabel(row);
    // Fitted into 100×150 but shown in a 100×100 label: a 200×300 picture becomes 100×150 and
    // loses 25 pixels at top and bottom, while a square one shows whole.
    image->setPixmap(QPixmap::fromImage(ImageUtils::getImageOrGeneric(line.productImage256)
                                            .scaled(100, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    image->setFixedSize(100, 100);
    image->setAlignment(Qt::AlignCenter);
    h->addWidget(image, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    auto *name = new QLabel(line.productName, row);
    AppTheme::setRole(name, "title");
    name->setWordWrap(true);
    auto *delivered = new QLabel(qorb::tr(QStringLiteral("Delivered: ")) + decimalText(line.maxQuantity)
                                     + QLatin1Char(' ') + line.uomName,
                                 row);
    AppTheme::setRole(delivered, "muted");
    texts->addWidget(name);
    texts->addWidget(delivered);
    top->addLayout(texts, 1);

    const QString field = QStringLiteral("quantity_") + key;
    const double max = line.maxQuantity;
    auto *stepper = new QWidget(row);
    stepper->setFixedWidth(150);
    auto *s = new QHBoxLayout(stepper);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(2);
    auto *minus = new QPushButton(QStringLiteral("−"), stepper);
    auto *plus = new QPushButton(QStringLiteral("+"), stepper);
    minus->setFixedWidth(32);
    plus->setFixedWidth(32);
    minus->setAutoDefault(true);
    plus->setAutoDefault(true);
    minus->setAccessibleName(qorb::tr(QStringLiteral("Decrease quantity of {product}"), {{QStringLiteral("product"), who}}));
    plus->setAccessibleName(qorb::tr(QStringLiteral("Increase quantity of {product}"), {{QStringLiteral("product"), who}}));
    auto *quantity = new FormTextInput(f, field, QStringLiteral("0"), FormTextInput::Kind::integer, stepper);
    quantity->lineEdit()->setAlignment(Qt::AlignCenter);
    quantity->lineEdit()->setAccessibleName(qorb::tr(QStringLiteral("Quantity of {product}"), {{QStringLiteral("product"), who}}));
    // max is copied into the check, since line is a reference that need not outlive this call.
    quantity->setValidators({[max](const QVariant &v) { return checkQuantity(v, max); }});
    // Turns the typed text into a number, so "2" becomes 2 and unreadable text 0.
    quantity->setTransformer([](const QVariant &v) -> QVariant {
        bool ok = false;
        const qint64 n = FormValidators::textOf(v).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    });
    // Reads the form's current value at each press, so a typed number is the starting point. When
    // step returns nothing, the value is left untouched.
    auto press = [this, field, max](int direction) {
        if (!form())
            return;
        if (const auto next = step(form()->value(field), direction, max))
            form()->setValue(field, *next);
    };
    connect(minus, &QPushButton::clicked, this, [press] { press(-1); });
    connect(plus, &QPushButton::clicked, this, [press] { press(1); });
    s->addWidget(minus, 0, Qt::AlignVCenter);
    s->addWidget(quantity, 1);
    s->addWidget(plus, 0, Qt::AlignVCenter);
    top->addWidget(stepper, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *operationHolder = new QWidget(row);
    // Also the store from which _showOperations later takes the product's name for the dropdown's
    // label.
    operationHolder->setAccessibleDescription(who);
    auto *o = new QVBoxLayout(operationHolder);
    o->setContentsMargins(0, 0, 0, 0);
    column->addWidget(operationHolder);
    // The holder is still empty; _showOperations puts the dropdown in it and registers it under
    // this field name.
    _operationSlots.append({operationHolder, QStringLiteral("operation_id_") + key});
    h->addLayout(column, 1);
    return row;
}

// Brings each row's operation area up to date and may be called repeatedly. Areas that already
// have their final content are skipped, so a later call can't throw away a dropdown and the choice
// made in it.
void RmaSelectableProductsWidget::_showOperations()
{
    for (auto &[holder, field] : _operationSlots) {
        if (!holder || holder->property("filled").toBool())
            continue;
        QLayout *layout = holder->layout();
        // Removes the "Loading" label of an earlier call; on the first call the layout is empty
        // and this is null. takeAt hands over just the layout item, so the widget is disposed of
        // separately.
        QLayoutItem *old = layout->takeAt(0);
        if (old) {
            disposeWidget(old->widget());
            delete old;
        }
        // Neither a list nor an error yet: the area is not marked as filled, so the next call
        // replaces this label.
        if (!_operations && _operationsError.isEmpty()) {
            layout->addWidget(new QLabel(qorb::tr(QStringLiteral("Loading")), holder));
            continue;
        }
        holder->setProperty("filled", true);
        if (!_operationsError.isEmpty()) {
            auto *error = new QLabel(_operationsError, holder);
            AppTheme::setRole(error, "error");
            layout->addWidget(error);
        } else if (_operations->isEmpty()) {
            // No dropdown is made here, so the form gets no operation field for this row.
            layout->addWidget(new QLabel(qorb::tr(QStringLiteral("No operations available")), holder));
        } else {
            auto *dropdown = new FormDropdown(form(), field, {}, holder);
            dropdown->setLabel(qorb::tr(QStringLiteral("Requested Operation")));
            dropdown->setHelpText(qorb::tr(QStringLiteral("Select your request type")));
            dropdown->setRequired(true);
            // Each row has the same visible label, so the accessible one adds the product, as in
            // "Requested Operation (*) – Knee cover".
            AccessibleCombo::setLabel(dropdown->comboBox(), qorb::tr(QStringLiteral("Requested Operation"))
                                                                + QStringLiteral(" (*) – ") + holder->accessibleDescription());
            QList<FormOption> options;
            // The backend names operations in its own language; the list and page translate them alike.
            for (const RmaOperation &operation : *_operations)
                options.append({operation.id, RmaStateData::operationText(operation.name)});
            dropdown->setOptions(options);
            dropdown->setValidators({FormValidators::required(qorb::tr(QStringLiteral("Please select an operation")))});
            layout->addWidget(dropdown);
        }
    }
}

// Asks for at least one quantity above 0, on top of the validators. validateForm has to run first,
// because the loop reads the values it saves.
bool RmaSelectableProductsWidget::validateStep()
{
    const bool valid = validateForm();
    if (!form() || !form()->hasSaved())
        return valid;
    bool any = false;
    const QVariantMap values = form()->savedValues();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Values are compared as text turned into a number, so a saved 2 and a saved "2" count
        // alike; text that is no number does not count.
        bool ok = false;
        if (it.key().startsWith(QStringLiteral("quantity_")) && it.value().toString().toLongLong(&ok) > 0 && ok)
            any = true;
    }
    _hasQuantity = any;
    // While the status label is in use it already tells of loading, an error or an empty list.
    // isHidden() is asked because it does not depend on whether the page itself is on screen.
    _hint->setVisible(!_hasQuantity && _status->isHidden());
    if (!_hasQuantity) {
        ViewKit::reveal(_hint); // the first thing to do
        qCWarning(lcRmaSteps) << "No product with a quantity above 0";
        // Refuses even when each field is valid by itself, as when all quantities are 0.
        return false;
    }
    return valid;
}

// ---- details ----

RmaDetailsWidget::RmaDetailsWidget(Form *form, QWidget *parent) : RmaStep(form, parent)
{
    QWidget *body = this;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(15);

    auto text = [&](const char *name, const char *label, const char *help, FormTextInput::Kind kind) {
        auto *field = new FormTextInput(form, QString::fromLatin1(name), QString(), kind, body);
        field->setLabel(qorb::tr(QString::fromLatin1(label)));
        field->setHelpText(qorb::tr(QString::fromLatin1(help)));
        // A single-line field has no text edit, so the pointer is null for that kind.
        if (field->textEdit()) {
            field->textEdit()->setFixedHeight(72); // three lines
            field->textEdit()->setTabChangesFocus(true);
        }
        layout->addWidget(field);
    };
    auto date = [&](const char *name, const char *label, const char *help, bool required) {
        auto *field = new FormDate(form, QString::fromLatin1(name), {}, body);
        field->setLabel(qorb::tr(QString::fromLatin1(label)));
        // A null help text means no help line; the client delivery date uses this.
        if (help)
            field->setHelpText(qorb::tr(QString::fromLatin1(help)));
        if (required) {
            field->setValidators({FormValidators::required()});
            field->setRequired(true);
        }
        layout->addWidget(field);
    };
    // Reserves the place of a problem list between the fixed fields, so the order on the page does
    // not depend on which load ends first. Index 0 is the main list, 1 the supplementary one.
    auto problems = [&](int index) {
        _problemHolder[index] = new QWidget(body);
        auto *l = new QVBoxLayout(_problemHolder[index]);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(centredText(qorb::tr(QStringLiteral("Loading")), _problemHolder[index]));
        layout->addWidget(_problemHolder[index]);
    };
    text("user_reference", QORB_TR_KEY("User Reference"), QORB_TR_KEY("This reference could be used to identify the RMA in the future"),
         FormTextInput::Kind::text);
    date("client_delivery_date", QORB_TR_KEY("Client Delivery Date"), nullptr, false);
    date("issue_detection_date", QORB_TR_KEY("Issue Detection Date"), QORB_TR_KEY("Date on which the client detected the problem"), true);
    problems(0);
    text("rma_problem_id_other", QORB_TR_KEY("RMA Problem Description"),
         QORB_TR_KEY("Include any additional information you need about the main problem"), FormTextInput::Kind::multiLine);
    problems(1);
    text("rma_problem_others_other", QORB_TR_KEY("RMA Problem (Other) Description"),
         QORB_TR_KEY("Include additional details for the selection of the supplementary issue."), FormTextInput::Kind::multiLine);
    layout->addStretch(1);
    // Each list loads by itself, so one can fail and be retried while the other is in use.
    QTimer::singleShot(0, this, [this] {
        _load(this, false);
        _load(this, true);
    });
}

// Serves both lists and is also called by the retry buttons. An empty error means success;
// _showProblems chooses what to show from that and from the list.
QCoro::Task<> RmaDetailsWidget::_load(QPointer<RmaDetailsWidget> self, bool others)
{
    QList<RmaProblem> problems;
    QString error;
    try {
        if (others)
            problems = co_await rmaManager().getRmaProblemsOthers();
        else
            problems = co_await rmaManager().getRmaProblems();
    } catch (...) {
        error = qorb::exceptionText(std::current_exception());
    }
    if (self)
        self->_showProblems(others, problems, error);
}

// The main problem's dropdown exists only after its list has loaded. Without it the validators
// know of no missing problem, so the page refuses by itself. validateForm still runs first, so the
// other fields are checked too.
bool RmaDetailsWidget::validateStep()
{
    const bool valid = validateForm();
    if (form()->field(QStringLiteral("rma_problem_id")))
        return valid;
    // The button exists only after a failed load; while the list is still loading, the page just
    // scrolls to its place.
    if (auto *retry = _problemHolder[0]->findChild<QPushButton *>(QStringLiteral("problemsRetry")))
        retry->setFocus();
    ViewKit::reveal(_problemHolder[0]);
    return false;
}

// Each holder keeps a single item, so whatever is at position 0 is the old content. Callers may
// pass a label, an error with its button, or the dropdown.
void RmaDetailsWidget::_setProblemContent(bool others, QWidget *content)
{
    QLayout *layout = _problemHolder[others ? 1 : 0]->layout();
    if (QLayoutItem *old = layout->takeAt(0)) {
        // The retry button may be the sender of this change.
        disposeWidget(old->widget());
        delete old;
    }
    layout->addWidget(content);
}

void RmaDetailsWidget::_showProblems(bool others, const QList<RmaProblem> &problems, const QString &error)
{
    QWidget *holder = _problemHolder[others ? 1 : 0];
    // The supplementary list may be empty; the main one may not: no return can be made without it.
    if (!error.isEmpty() || (problems.isEmpty() && !others)) {
        // An empty main list gets the same message and button as a failure, but there is no error
        // text to log.
        if (!error.isEmpty())
            qCWarning(lcRmaSteps).noquote() << "problem list not loaded:" << error;
        auto *failure = new QWidget(holder);
        auto *column = new QVBoxLayout(failure);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(errorLabel(others ? qorb::tr(QStringLiteral("The list of other problems could not be loaded."))
                                            : qorb::tr(QStringLiteral("The list of problems could not be loaded.")),
                                     failure));
        const QString label = others ? qorb::tr(QStringLiteral("Load the other problems again"))
                                     : qorb::tr(QStringLiteral("Load the problems again"));
        auto *retry = new QPushButton(label, failure);
        retry->setObjectName(others ? QStringLiteral("otherProblemsRetry") : QStringLiteral("problemsRetry"));
        retry->setAccessibleName(label);
        QPointer<RmaDetailsWidget> self(this);
        connect(retry, &QPushButton::clicked, this, [this, self, others] {
            // Replaces the retry button before loading starts, so a second press can't start a
            // second load.
            _setProblemContent(others, centredText(qorb::tr(QStringLiteral("Loading")), _problemHolder[others ? 1 : 0]));
            _load(self, others);
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        _setProblemContent(others, failure);
        return;
    }
    // Only the supplementary list can be empty at this point. No dropdown is made, so the form
    // gets no field for it and the step is not held up.
    if (problems.isEmpty()) {
        _setProblemContent(others, centredText(qorb::tr(QStringLiteral("No data available")), holder));
        return;
    }
    auto *dropdown =
        new FormDropdown(form(), others ? QStringLiteral("rma_problem_others_id") : QStringLiteral("rma_problem_id"), {},
                         holder);
    dropdown->setLabel(qorb::tr(others ? QStringLiteral("RMA Problem (Other)") : QStringLiteral("RMA Problem")));
    dropdown->setHelpText(qorb::tr(others ? QStringLiteral("Select a supplementary issue that clarifies the reason for your request")
                                          : QStringLiteral("State the main problem you have identified")));
    QList<FormOption> options;
    for (const RmaProblem &problem : problems)
        options.append({problem.id, problem.description});
    dropdown->setOptions(options);
    // The supplementary problem is optional and gets no validator.
    if (!others) {
        dropdown->setValidators({FormValidators::required(qorb::tr(QStringLiteral("Please select a problem")))});
        dropdown->setRequired(true);
    }
    // Put in place after options and validators are set, so the finished dropdown replaces
    // "Loading" in one step.
    _setProblemContent(others, dropdown);
}

// ---- photos ----

const RmaPhotosWidget::Photo RmaPhotosWidget::photos[8] = {
    {"img_cover_full_front", QORB_TR_KEY("Photo 1"), QORB_TR_KEY("Prosthesis with cover (front view)")},
    {"img_cover_full_back", QORB_TR_KEY("Photo 2"), QORB_TR_KEY("Prosthesis with cover (back view)")},
    {"img_cover_full_side", QORB_TR_KEY("Photo 3"), QORB_TR_KEY("Prosthesis with cover (external side view)")},
    {"img_cover_front_back", QORB_TR_KEY("Photo 4"), QORB_TR_KEY("Prosthesis with the front part of the cover in place (rear view)")},
    {"img_cover_front_side", QORB_TR_KEY("Photo 5"), QORB_TR_KEY("Prosthesis with the front part of the cover in place (external side view)")},
    {"img_cover_none_front", QORB_TR_KEY("Photo 6"), QORB_TR_KEY("Prosthesis without the cover (front view)")},
    {"img_cover_none_back", QORB_TR_KEY("Photo 7"), QORB_TR_KEY("Prosthesis without the cover (back view)")},
    {"img_cover_none_side", QORB_TR_KEY("Photo 8"), QORB_TR_KEY("Prosthesis without the cover (external side view)")},
};

RmaPhotosWidget::RmaPhotosWidget(Form *form, QWidget *parent) : RmaStep(form, parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(15, 15, 15, 15);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(10);
    // The bound must match the size of the photos table.
    for (int i = 0; i < 8; ++i) {
        const Photo &p = photos[i];
        const QString name = QString::fromLatin1(p.name);
        // The table's name is both the form field and the guide picture's file:
        // img_cover_full_front shows :/assets/rma/img_cover_full_front.png. Renaming an entry
        // therefore means renaming its picture as well.
        auto *tile = new FormBuilderRmaPhoto(form, name, QStringLiteral(":/assets/rma/") + name + QStringLiteral(".png"),
                                             qorb::tr(QString::fromLatin1(p.label)),
                                             qorb::tr(QString::fromLatin1(p.description)), this);
        // Two tiles to a row, in table order: index 5, "Photo 6", goes to row 2, column 1.
        grid->addWidget(tile, i / 2, i % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The tiles fill rows 0 to 3; the empty row 4 takes the spare height and keeps them together
    // at the top.
    grid->setRowStretch(4, 1);
}
