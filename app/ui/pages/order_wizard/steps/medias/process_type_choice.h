#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

// The choice of process type: a heading and one card per type (icon and label, object
// name from ProductMediasWidget::processTypeSelectionKey). Compact windows list the cards
// in one scrolling column, wider ones lay them out as separate cards.
class ProcessTypeChoice : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(const QString &type)>;
    ProcessTypeChoice(const QStringList &types, Choose choose, QWidget *parent = nullptr);

    // Cards are disabled while a choice is being stored.
    void setBusy(bool busy);

private:
    QPushButton *_card(const QString &type);

    Choose _choose;
    QList<QPointer<QPushButton>> _cards;
};
