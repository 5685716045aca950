#pragma once

#include <QWidget>

class QPushButton;

// The clinic finder shown to users who are not trade customers: a map card with two
// buttons that react to a press and change nothing.
class ClinicSelectWidget : public QWidget {
    Q_OBJECT
public:
    explicit ClinicSelectWidget(QWidget *parent = nullptr);

    QPushButton *nearbyButton() const { return _nearby; }
    QPushButton *searchButton() const { return _search; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *_nearby;
    QPushButton *_search;
};
