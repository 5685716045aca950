#pragma once

#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class QGraphicsOpacityEffect;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class SvgPicture;

// Shown while start-up runs: the loading view, or the start-up error with a retry button.
class SplashPage : public QWidget {
    Q_OBJECT
public:
    using RetryAction = std::function<QCoro::Task<void>()>;

    SplashPage(qorb::Observable<std::optional<QString>> &startupError, RetryAction onRetry,
               std::optional<QString> retryLabel, QWidget *parent = nullptr);

    bool showsError() const;
    bool isRetrying() const;
    // The retry action; runs the retry once at a time. Failures reach the caller.
    QCoro::Task<void> retry();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _rebuild();
    void _retranslate();
    void _ensureErrorView();
    void _addConnectingText();

    RetryAction _onRetry;
    std::optional<QString> _retryLabel;
    qorb::Subscription _errorSubscription;
    qorb::Observable<std::optional<QString>> *_startupError;
    QStackedWidget *_views;
    QWidget *_loadingView;
    QWidget *_errorView = nullptr;
    SvgPicture *_logo;
    QVBoxLayout *_connectingRow;
    QLabel *_connecting;
    QPointer<QGraphicsOpacityEffect> _connectingOpacity; // gone once the fade has ended
    bool _connectingJoined = false;
    QLabel *_errorText = nullptr;
    BusyButton *_retryButton = nullptr;
    bool _connectingQueued = false;
};
