/*
 * Asks for a name and a signature and sends them as the acceptance of one order. The constructor
 * ties both fields to a shared form and lists the terms. Confirming validates the form, reads its
 * saved values and runs _accept through the busy button. Success closes the dialog with true,
 * while a failure leaves it open with a message below the fields.
 */
#include "ui/pages/orders/po_confirm_dialog.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/forms/form_fields.h"
#include "ui/forms/signature_field.h"
#include "ui/modals/open_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPoConfirm, "qorb.ui.po_confirm")

namespace {
constexpr char32_t kPerson = 0xF007;
constexpr char32_t kCheck = 0xF00C;
const QColor kOrange(0xF0, 0xA1, 0x28);

// The signed-in contact's company name, else the contact's own name, else nothing.
QString acceptingPartnerName()
{
    // Without a signed-in partner the name is empty, and the term that uses it shows its wording
    // with a blank value.
    const auto &partner = odoo().loggedInPartner().value();
    if (!partner)
        return {};
    if (partner->commercialPartner && !partner->commercialPartner->name.isEmpty())
        return partner->commercialPartner->name;
    return partner->name;
}
} // namespace

PoConfirmDialog::PoConfirmDialog(SaleOrderExtended order, const QString &formKey, QWidget *parent)
    : QWidget(parent), _order(std::move(order)), _form(new Form(formKey, this))
{
    setObjectName(QStringLiteral("poConfirmDialog"));
    const QString title = qorb::tr(QStringLiteral("Purchase Order Confirmation"));
    setWindowTitle(title);
    setAccessibleName(title);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("poConfirmTitle"));
    heading->setFont(AppTheme::font(22, QFont::Bold));
    outer->addWidget(heading);

    // Created without a parent, because the scroll area takes ownership in setWidget below.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(10);
    // The keys "full_name" here and "signature" below must match those confirm() looks up; a
    // mismatch would make it return without sending.
    _name = new FormTextInput(_form, QStringLiteral("full_name"), QVariant(), FormTextInput::Kind::text, content);
    _name->setLabel(qorb::tr(QStringLiteral("Your full name")));
    _name->setValidators({FormValidators::required({}, true)});
    _name->setLeadingIcon(kPerson);
    _name->lineEdit()->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #F5F5F5; border: 1px solid #BDBDBD; border-radius: 10px; padding: 8px; }"));
    layout->addWidget(_name);
    _signature = new FormBuilderSign(_form, QStringLiteral("signature"), QString(), content);
    _signature->setValidators({FormBuilderSignValidators::required()});
    layout->addWidget(_signature);
    auto *terms = new QLabel(qorb::tr(QStringLiteral("By signing this proposal, I agree to the following terms:")), content);
    terms->setFont(AppTheme::font(12));
    terms->setWordWrap(true);
    layout->addWidget(terms);
    layout->addWidget(_term(qorb::tr(QStringLiteral("Accepted on the behalf of:")), acceptingPartnerName(),
        QStringLiteral("poConfirmPartner")));
    layout->addWidget(_term(qorb::tr(QStringLiteral(
                                "For the items, amounts, payment methods and terms, and specific conditions "
                                "established in the valued quote:")),
        _order.name, QStringLiteral("poConfirmOrder")));
    layout->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields take the focus; the area follows it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // The stretch gives spare height to the scroll area, so the failure text and the buttons stay
    // in place outside the scrolled part.
    outer->addWidget(scroll, 1);

    _failure = new QLabel(this);
    _failure->setObjectName(QStringLiteral("poConfirmFailure"));
    _failure->setWordWrap(true);
    AppTheme::setRole(_failure, "fieldError");
    // Hidden until a send fails; failureText() relies on this state to tell whether there is a
    // failure.
    _failure->hide();
    outer->addWidget(_failure);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    _back = new QPushButton(qorb::tr(QStringLiteral("Back")), this);
    _back->setObjectName(QStringLiteral("poConfirmBack"));
    _back->setAccessibleName(_back->text());
    // Closes without passing a result, unlike the true given after an acceptance.
    connect(_back, &QPushButton::clicked, this, [this] { closeDialog(this); });
    _confirm = new BusyButton(QStringLiteral("poConfirmRequest"), this);
    _confirm->setLabel(qorb::tr(QStringLiteral("Confirm request")));
    connect(_confirm, &QPushButton::clicked, this,
        [this] { qorb::runDetached(confirm(), QStringLiteral("confirm purchase order")); });
    actions->addWidget(_back);
    actions->addWidget(_confirm);
    outer->addLayout(actions);
    setTabOrder(_back, _confirm);
}

// Builds one term as a check mark beside the wording, with the bold value underneath. The object
// name goes to the value label, so that the accepted name or order can be found by it. The row has
// no parent until the caller adds it to a layout.
QWidget *PoConfirmDialog::_term(const QString &text, const QString &bold, const QString &objectName)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto *check = new QLabel(row);
    AppTheme::setIcon(check, kCheck, QStringLiteral("✓"), 18);
    // palette() gives a read-only reference, so a copy is changed and set back. WindowText is the
    // colour a label draws its text with.
    QPalette pal = check->palette();
    pal.setColor(QPalette::WindowText, kOrange);
    check->setPalette(pal);
    layout->addWidget(check, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = new QLabel(text, row);
    label->setWordWrap(true);
    // Caps the wording at four lines plus 4 pixels: a line spacing of 16 gives 68. A longer
    // translation is cut off there instead of pushing the value down.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 4 + 4);
    auto *value = new QLabel(bold, row);
    value->setObjectName(objectName);
    value->setFont(AppTheme::font(15, QFont::Bold));
    texts->addWidget(label);
    texts->addWidget(value);
    layout->addLayout(texts, 1);
    return row;
}

QString PoConfirmDialog::failureText() const
{
    // isHidden() looks at the label's own hidden state, not at whether the dialog is on screen, so
    // a failure is reported even when the dialog itself is not shown.
    return _failure->isHidden() ? QString() : _failure->text();
}

QCoro::Task<void> PoConfirmDialog::confirm()
{
    // A second call while a send is running ends here, so the order is not accepted twice.
    if (_confirm->isBusy())
        co_return;
    // An earlier failure is cleared before validation, so it does not linger beside new input.
    _failure->hide();
    if (!_form->saveAndValidate())
        co_return;
    // Read only after saveAndValidate(), which is what fills the saved values.
    const QVariantMap values = _form->savedValues();
    const QVariant name = values.value(QStringLiteral("full_name"));
    const QVariant signature = values.value(QStringLiteral("signature"));
    // A key missing from the map gives an invalid QVariant. This tests for presence only; an empty
    // text is the validators' concern.
    if (!name.isValid() || !signature.isValid())
        co_return;
    // The texts are copied into the action and again into the parameters of _accept, which live in
    // its coroutine frame, so they outlast this function's locals.
    std::function<QCoro::Task<void>()> action = [this, name = name.toString(), signature = signature.toString()] {
        return _accept(name, signature);
    };
    co_await runWhileBusy(_confirm, std::move(action));
}

QCoro::Task<void> PoConfirmDialog::_accept(QString name, QString signature)
{
    // The dialog may be destroyed while the request is pending. After the await, members are
    // reached only through this pointer.
    QPointer<PoConfirmDialog> self(this);
    const qint64 orderId = _order.id;
    // An order without an access token is still sent, with an empty text in its place.
    const QString token = _order.accessToken.value_or(QString());
    try {
        co_await orderManager().acceptSaleOrder(orderId, token, name, signature);
    } catch (const std::exception &error) {
        // Logged whether or not the dialog still exists; the message to the user needs a living
        // dialog. Returning here keeps it open with its input for another attempt.
        qCCritical(lcPoConfirm).noquote() << "Error confirming Purchase Order: " + QString::fromUtf8(error.what());
        if (self) {
            self->_failure->setText(qorb::tr(QStringLiteral("The purchase order could not be confirmed. Please try again.")));
            self->_failure->show();
        }
        co_return;
    }
    if (self)
        closeDialog(self, true);
}
