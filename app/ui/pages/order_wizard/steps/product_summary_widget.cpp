/*
 * Builds a scrolling page of three inputs, a confirm button and two notes, and stores the inputs
 * with the order. The button neither checks nor saves by itself: it starts the next-step callback
 * handed to the base class. save() first lets the ensureOrder callback create the order if need
 * be, then sends the form's savedValues() and remembers values() for isDirty(). validateStep()
 * calls the form's saveAndValidate(), so it belongs before save().
 */
#include "ui/pages/order_wizard/steps/product_summary_widget.h"

#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/responsive/content_container.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSummary, "qorb.wizard.summary")

namespace {
QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = AppTheme::font(13);
    font.setItalic(true);
    label->setFont(font);
    AppTheme::setRole(label, "muted");
    return label;
}

} // namespace

ProductSummaryWidget::ProductSummaryWidget(RequestNextStep onRequestNextStep,
                                           std::function<QCoro::Task<bool>()> ensureOrder, QWidget *parent)
    : OrderStepWizardPage(std::move(onRequestNextStep), parent), _form(new Form(this)),
      _ensureOrder(std::move(ensureOrder))
{
    setObjectName(QStringLiteral("productSummaryWidget"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    // The first member is the key of the input in the form's value map; label and help are
    // translation keys, turned into text by qorb::tr in the loop below.
    const struct {
        const char *name;
        const char *label;
        const char *help;
        FormTextInput::Kind kind;
    } fields[] = {
        {"client_order_ref", QORB_TR_KEY("Your Order Reference"), QORB_TR_KEY("Indicate your Purchase Order Reference for easy order tracking"),
         FormTextInput::Kind::text},
        {"patient_reference", QORB_TR_KEY("Patient Reference"), QORB_TR_KEY("Enter your Patient Reference for easy order tracking"),
         FormTextInput::Kind::text},
        {"client_notes", QORB_TR_KEY("Additional notes"),
         QORB_TR_KEY("If you need to provide any additional information, please, indicate it here"), FormTextInput::Kind::multiLine},
    };
    for (const auto &f : fields) {
        auto *field = new FormTextInput(_form, QString::fromLatin1(f.name), QVariant(), f.kind, column);
        field->setLabel(qorb::tr(QString::fromLatin1(f.label)));
        field->setHelpText(qorb::tr(QString::fromLatin1(f.help)));
        // textEdit() is tested because an input may have none. The height is four lines plus 16:
        // with a line spacing of 18 that makes 88.
        if (field->textEdit())
            field->textEdit()->setFixedHeight(field->textEdit()->fontMetrics().lineSpacing() * 4 + 16);
        layout->addWidget(field);
    }
    layout->addSpacing(30);
    const QString confirmText = qorb::tr(QStringLiteral("CONFIRM ORDER")).toUpper();
    auto *confirm = new QPushButton(confirmText + QStringLiteral("  →"), column);
    confirm->setObjectName(QStringLiteral("order-summary-confirm-order"));
    // The arrow is for show only, so the accessible name goes without it.
    confirm->setAccessibleName(confirmText);
    confirm->setFixedHeight(66);
    AppTheme::setRole(confirm, "primary");
    connect(confirm, &QPushButton::clicked, this, [this] {
        // `this->` is needed: the bare name would find the constructor's parameter, which the
        // lambda doesn't capture. Without a callback a click does nothing.
        if (const auto &next = this->onRequestNextStep())
            qorb::runDetached(next(), QStringLiteral("summary confirm"));
    });
    layout->addWidget(confirm);
    // Takes 4 back from the layout's spacing of 20, which brings the first note closer to the
    // button.
    layout->addSpacing(-4);
    layout->addWidget(note(qorb::tr(QStringLiteral("By continuing, you will confirm and submit your order for processing.")), column));
    layout->addWidget(note(qorb::tr(QStringLiteral("Please take into account, that work will not begin on the precheck "
                                                   "until the order is confirmed.")),
                           column));
    layout->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new ContentContainer(column, 960, 0));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

bool ProductSummaryWidget::validateStep()
{
    const bool valid = _form->saveAndValidate();
    qCInfo(lcSummary) << "summary validated" << valid;
    return valid;
}

bool ProductSummaryWidget::isDirty() const
{
    // Before the first save there is nothing to compare with, so the step is dirty.
    return !_lastSaved || *_lastSaved != _form->values();
}

QCoro::Task<bool> ProductSummaryWidget::save()
{
    QPointer<ProductSummaryWidget> self(this);
    try {
        // A false result ends the save with no message from here; the snack bar below is for
        // exceptions only.
        if (_ensureOrder && !co_await _ensureOrder())
            co_return false;
        // The page may have been destroyed during the await, so `self` is checked before a member
        // is touched.
        if (!self)
            co_return false;
        QVariantMap values = _form->savedValues();
        co_await orderWizard().saveSummary(std::move(values));
        if (!self)
            co_return false;
        _lastSaved = _form->values();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcSummary) << "summary save failed" << e.what();
    }
    if (self)
        SnackBar::show(self, qorb::tr(QStringLiteral("Your order could not be saved. Please try again.")));
    co_return false;
}
