/*
 * Builds an error screen inside a scroll area and ties its one button to the retry action handed
 * in by the owner. A click starts retry() as a detached task, which runs the stored action through
 * runWhileBusy() on that same button. isRetrying() reads the button's busy state back, so the page
 * keeps no flag of its own.
 */
#include "ui/pages/backend_connection_error_page.h"

#include "platform/detached_task.h"
#include "ui/responsive/content_container.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/svg_picture.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QLabel *textLabel(const QString &text, const QString &name, int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(AppTheme::font(pixelSize, bold ? QFont::Bold : QFont::Normal));
    return label;
}
} // namespace

BackendConnectionErrorPage::BackendConnectionErrorPage(RetryAction onRetry, QWidget *parent)
    : QWidget(parent), _onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("backendConnectionErrorPage"));
    setAutoFillBackground(true);

    // Created without a parent: the column goes into the container below, and the scroll area
    // takes ownership of that container in setWidget().
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new SvgPicture(QStringLiteral(":/assets/logo_black.svg"), 220, column), 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    auto *illustration = new SvgPicture(QStringLiteral(":/assets/connection_error.svg"), 180, column);
    illustration->setObjectName(QStringLiteral("connectionErrorIllustration"));
    layout->addWidget(illustration, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    // Texts are shown as written, whatever the locale.
    auto *title = textLabel(QStringLiteral("No connection to the service!"), QStringLiteral("connectionErrorTitle"),
                            30, true, column);
    // Undoes the wrapping that textLabel() turned on, so the title stays on one line and its full
    // text width counts towards the column's minimum.
    title->setWordWrap(false);
    layout->addWidget(title);
    layout->addSpacing(15);
    layout->addWidget(textLabel(QStringLiteral("Make sure you have a proper Internet connection on your device."),
                                QStringLiteral("connectionErrorHint"), 17, false, column));
    layout->addSpacing(8);
    auto *contact =
        textLabel(QStringLiteral("Please try again in a few minutes; if the problem persists, contact us!."),
                  QStringLiteral("connectionErrorContact"), 14, false, column);
    AppTheme::setRole(contact, "muted");
    // A style sheet's font size wins over setFont(), so this repeats the 14 px given to
    // textLabel(); change both together.
    contact->setStyleSheet(QStringLiteral("font-size: 14px;"));
    layout->addWidget(contact);
    layout->addSpacing(32);
    _retryButton = new BusyButton(QStringLiteral("connectionErrorRetry"), column);
    _retryButton->setLabel(QStringLiteral("Retry"));
    _retryButton->setMinimumWidth(200);
    connect(_retryButton, &QPushButton::clicked, this,
            [this] { qorb::runDetached(retry(), QStringLiteral("connection retry")); });
    layout->addWidget(_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    auto *container = new ContentContainer(column, 600, 24);
    auto *scroll = new QScrollArea(this);
    // The content follows the viewport's size, so the two stretches centre the block when there is
    // room and it scrolls when there is not.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(container);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

bool BackendConnectionErrorPage::isRetrying() const
{
    return _retryButton->isBusy();
}

QCoro::Task<void> BackendConnectionErrorPage::retry()
{
    // _onRetry is read at the time of the call, so an action set through setOnRetry() is used from
    // the next retry on.
    return runWhileBusy(_retryButton, _onRetry);
}
