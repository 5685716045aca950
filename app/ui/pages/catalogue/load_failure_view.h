#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

// Full-screen progress indicator that turns into a message with a way back when the
// screen's data cannot be found.
class LoadFailureView : public QWidget {
    Q_OBJECT
public:
    explicit LoadFailureView(QWidget *parent = nullptr);

    void showFailure(const QString &message);
    bool isFailed() const;
    QLabel *message() const { return _message; }
    QPushButton *backButton() const { return _back; }

private:
    QStackedLayout *_stack;
    QLabel *_message;
    QPushButton *_back;
};
