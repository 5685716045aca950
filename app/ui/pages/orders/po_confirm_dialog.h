#pragma once

// Usage (from the order page):
//   const auto confirmed = co_await openDialog<bool>(this, new PoConfirmDialog(order, formKey));
// The purchase-order confirmation: the signer's full name and a drawn signature, sent to
// the backend's portal acceptance of the order. Closes with true once accepted; a failure
// is shown in the dialog, which keeps what was entered.

#include "model/sale_order_extended.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class BusyButton;
class Form;
class FormBuilderSign;
class FormTextInput;
class QLabel;
class QPushButton;

class PoConfirmDialog : public QWidget {
    Q_OBJECT
public:
    PoConfirmDialog(SaleOrderExtended order, const QString &formKey, QWidget *parent = nullptr);

    Form *form() const { return _form; }
    FormTextInput *nameField() const { return _name; }
    FormBuilderSign *signatureField() const { return _signature; }
    BusyButton *confirmButton() const { return _confirm; }
    QPushButton *backButton() const { return _back; }
    QString failureText() const;

    // "Confirm request": validates, then sends the acceptance.
    QCoro::Task<void> confirm();

    QSize sizeHint() const override { return {760, 640}; }

private:
    QCoro::Task<void> _accept(QString name, QString signature);
    QWidget *_term(const QString &text, const QString &bold, const QString &objectName);

    SaleOrderExtended _order;
    Form *_form;
    FormTextInput *_name;
    FormBuilderSign *_signature;
    QLabel *_failure;
    QPushButton *_back;
    BusyButton *_confirm;
};
