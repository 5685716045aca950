#pragma once

#include <QPointer>
#include <QWidget>

class Navigator;

// The success card shown in a dialog once an order is confirmed; its two buttons leave
// the wizard for the home page or the order's page.
class OrderDonePage : public QWidget {
    Q_OBJECT
public:
    // The buttons act on `navigator` (the wizard's).
    OrderDonePage(qint64 orderId, Navigator *navigator, QWidget *parent = nullptr);
    qint64 orderId() const { return _orderId; }

private:
    void _leave(const QString &route, const QVariant &argument);
    qint64 _orderId;
    QPointer<Navigator> _navigator;
};
