#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A pushed page's title bar (the title, then optional tools at its end) above its body.
class TitledPage : public QWidget {
    Q_OBJECT
public:
    TitledPage(const QString &title, QWidget *body, QWidget *tools = nullptr, QWidget *parent = nullptr);
    QString title() const;
    QWidget *body() const { return _body; }

private:
    QLabel *_title;
    QWidget *_body;
};
