#include "ui/pages/splash_page.h"

#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/svg_picture.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Runs target's "opacity" from 0 to 1.
QPropertyAnimation *fadeIn(QObject *target, int durationMs)
{
    target->setProperty("opacity", 0.0);
    auto *animation = new QPropertyAnimation(target, "opacity", target);
    animation->setDuration(durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}
} // namespace

SplashPage::SplashPage(qorb::Observable<std::optional<QString>> &startupError, RetryAction onRetry,
                       std::optional<QString> retryLabel, QWidget *parent)
    : QWidget(parent), _onRetry(std::move(onRetry)), _retryLabel(std::move(retryLabel)), _startupError(&startupError),
      _views(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("splashPage"));
    setLayoutDirection(Qt::LeftToRight);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_views);

    // Loading view.
    _loadingView = new QWidget;
    _loadingView->setObjectName(QStringLiteral("splashLoading"));
    auto *loading = new QVBoxLayout(_loadingView);
    loading->addStretch(1);
    _logo = new SvgPicture(QStringLiteral(":/assets/logo_black.svg"), 400, _loadingView);
    _logo->setObjectName(QStringLiteral("splashLogo"));
    loading->addWidget(_logo, 0, Qt::AlignHCenter);
    loading->addSpacing(48);
    auto *spinner = new ProgressSpinner(72, _loadingView);
    spinner->setLineWidth(6);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(36);
    // The text fades in from nothing: it joins the column once the page is on screen, with the
    // fonts loaded then, so that the first frame needs none. Until then it waits outside the
    // column, without text and fully transparent. It is shown now, before the page: a widget
    // shown later in a window under the pointer asks the display server where the pointer is,
    // and waits for the answer while the server may still be busy with the first frame.
    _connectingRow = new QVBoxLayout;
    loading->addLayout(_connectingRow);
    loading->addStretch(1);
    _connecting = new QLabel(_loadingView);
    _connecting->setObjectName(QStringLiteral("splashConnecting"));
    _connecting->setAttribute(Qt::WA_TransparentForMouseEvents);
    _connectingOpacity = new QGraphicsOpacityEffect(_connecting);
    _connectingOpacity->setOpacity(0);
    _connecting->setGraphicsEffect(_connectingOpacity);
    _connecting->show();
    // Painted with their own opacity: an opacity effect would draw them off screen each frame.
    fadeIn(_logo, 900);
    fadeIn(spinner, 700);

    _views->addWidget(_loadingView);

    _errorSubscription = startupError.listen([this](const std::optional<QString> &) { _rebuild(); });
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    _retranslate();
    _rebuild();
}

void SplashPage::_addConnectingText()
{
    if (_connectingJoined)
        return;
    _connectingJoined = true;
    AppTheme::loadFonts();
    _connecting->setFont(AppTheme::font(20));
    AppTheme::setRole(_connecting, "muted");
    _connecting->setStyleSheet(QStringLiteral("font-size: 20px;"));
    _connecting->setAlignment(Qt::AlignCenter);
    _connecting->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _connectingRow->addWidget(_connecting, 0, Qt::AlignHCenter);
    QPropertyAnimation *fade = fadeIn(_connectingOpacity, 1200);
    connect(fade, &QPropertyAnimation::finished, _connecting, [label = _connecting] { label->setGraphicsEffect(nullptr); });
    _retranslate();
}

void SplashPage::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (isVisible() && !_connectingJoined && !_connectingQueued) {
        _connectingQueued = true;
        // A timer's turn, not a queued call: whatever start-up has already made due runs first,
        // so its first request is on its way while the fonts load.
        QTimer::singleShot(1, this, &SplashPage::_addConnectingText);
    }
}

bool SplashPage::showsError() const
{
    return _errorView && _views->currentWidget() == _errorView;
}

// The error view is built the first time a start-up error shows.
void SplashPage::_ensureErrorView()
{
    if (_errorView)
        return;
    // Start-up can fail before the page has been on screen to load them.
    AppTheme::loadFonts();
    _errorView = new QWidget;
    _errorView->setObjectName(QStringLiteral("splashError"));
    auto *error = new QVBoxLayout(_errorView);
    error->setContentsMargins(16, 16, 16, 16);
    error->addStretch(1);
    auto *errorLogo = new SvgPicture(QStringLiteral(":/assets/logo_black.svg"), 220, _errorView);
    error->addWidget(errorLogo, 0, Qt::AlignHCenter);
    error->addSpacing(40);
    _errorText = new QLabel(_errorView);
    _errorText->setObjectName(QStringLiteral("splashErrorText"));
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setMaximumWidth(560);
    _errorText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    AppTheme::setRole(_errorText, "body");
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *errorRow = new QHBoxLayout;
    errorRow->addStretch(1);
    errorRow->addWidget(_errorText, 100);
    errorRow->addStretch(1);
    error->addLayout(errorRow);
    error->addSpacing(28);
    _retryButton = new BusyButton(QStringLiteral("splashRetry"), _errorView);
    _retryButton->setMinimumWidth(180);
    connect(_retryButton, &QPushButton::clicked, this,
            [this] { qorb::runDetached(retry(), QStringLiteral("splash retry")); });
    error->addWidget(_retryButton, 0, Qt::AlignHCenter);
    error->addStretch(1);

    _views->addWidget(_errorView);
    _retranslate();
}

void SplashPage::_rebuild()
{
    const auto &error = _startupError->value();
    const bool hasError = error && !error->isEmpty();
    if (!hasError) {
        _views->setCurrentWidget(_loadingView);
        return;
    }
    _ensureErrorView();
    _errorText->setText(*error);
    _views->setCurrentWidget(_errorView);
}

void SplashPage::_retranslate()
{
    if (_connectingJoined)
        _connecting->setText(qorb::tr(QStringLiteral("Connecting to servers...")));
    if (_retryButton)
        _retryButton->setLabel(_retryLabel ? *_retryLabel : qorb::tr(QStringLiteral("Retry")));
}

void SplashPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The logo takes 60 % of the window width, within reason for a desktop window.
    const int logoWidth = std::clamp(int(window()->width() * 0.6), 120, 420);
    if (logoWidth != _logo->width())
        _logo->setPictureWidth(logoWidth);
}

bool SplashPage::isRetrying() const
{
    return _retryButton && _retryButton->isBusy();
}

QCoro::Task<void> SplashPage::retry()
{
    _ensureErrorView();
    return runWhileBusy(_retryButton, _onRetry);
}
