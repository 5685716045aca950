#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class BusyButton;

// Explains that the backend cannot be reached and offers a retry of the start-up.
class BackendConnectionErrorPage : public QWidget {
    Q_OBJECT
public:
    using RetryAction = std::function<QCoro::Task<void>()>;

    explicit BackendConnectionErrorPage(RetryAction onRetry, QWidget *parent = nullptr);

    void setOnRetry(RetryAction onRetry) { _onRetry = std::move(onRetry); }
    bool isRetrying() const;
    QCoro::Task<void> retry();

private:
    RetryAction _onRetry;
    BusyButton *_retryButton;
};
