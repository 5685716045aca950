/*
 * Switches a stacked layout between a spinner pane, current from construction, and a failure pane
 * with a message and a button that leaves the screen. showFailure() moves to the failure pane, and
 * no method here moves back.
 */
#include "ui/pages/catalogue/load_failure_view.h"

#include "platform/translations.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

LoadFailureView::LoadFailureView(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("loadFailureView"));
    auto *loading = new QWidget(this);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *spinner = new ProgressSpinner(48, loading);
    spinner->setColor(AppTheme::tokens().brand);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);

    auto *failed = new QWidget(this);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    _message = new QLabel(failed);
    _message->setObjectName(QStringLiteral("loadFailureMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _back = new QPushButton(qorb::tr(QStringLiteral("Go back")), failed);
    _back->setObjectName(QStringLiteral("loadFailureBack"));
    _back->setAccessibleName(_back->text());
    failedColumn->addWidget(_message);
    failedColumn->addWidget(_back, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    connect(_back, &QPushButton::clicked, this, [this] {
        // Looked up at click time; when no navigator is found, the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });

    // The order fixes the indexes: showFailure() and isFailed() rely on the failure pane being
    // number 1.
    _stack->addWidget(loading);
    _stack->addWidget(failed);
}

void LoadFailureView::showFailure(const QString &message)
{
    _message->setText(message);
    _stack->setCurrentIndex(1);
    // Done after the switch, so the focused button is on the current pane and the keyboard can use
    // it.
    _back->setFocus();
}

bool LoadFailureView::isFailed() const
{
    return _stack->currentIndex() == 1;
}
