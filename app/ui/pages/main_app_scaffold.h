#pragma once

#include <QWidget>

class QLabel;

// The home of a signed-in user. For now a simple page; the full home replaces it.
class MainAppScaffold : public QWidget {
    Q_OBJECT
public:
    explicit MainAppScaffold(QWidget *parent = nullptr);

private:
    void _retranslate();
    QLabel *_title;
};
