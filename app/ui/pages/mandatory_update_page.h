#pragma once

#include <QWidget>

class DesktopUpdateCard;

// The whole window while a mandatory update is offered: only the update card, nothing to
// navigate to. Returning to the foreground checks the feed again.
class MandatoryUpdatePage : public QWidget {
    Q_OBJECT
public:
    explicit MandatoryUpdatePage(QWidget *parent = nullptr);
    ~MandatoryUpdatePage() override;

    DesktopUpdateCard *card() const { return _card; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);

    DesktopUpdateCard *_card;
    Qt::ApplicationState _lastState;
};
