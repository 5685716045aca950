#pragma once

// Usage:
//   qorb::runDetached(openAddressOrShow(this, address), QStringLiteral("web page"));
// Opens a web address in the system browser; when none opens it, a dialog says so and
// shows the address, selectable and with a "Copy address" button, so that the user can
// open it by hand.

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

// What the dialog shows: the message, the address in a read-only field, "Copy address", "Ok".
class UnopenedAddressView : public QWidget {
    Q_OBJECT
public:
    explicit UnopenedAddressView(const QString &address, QWidget *parent = nullptr);

    QLineEdit *addressField() const { return _address; }
    QPushButton *copyButton() const { return _copy; }

private:
    void _selectFromStart();

    QLineEdit *_address = nullptr;
    QPushButton *_copy = nullptr;
};

// Opens `address`; on failure logs it and, while `context` exists, shows UnopenedAddressView.
QCoro::Task<void> openAddressOrShow(QPointer<QWidget> context, QString address);
