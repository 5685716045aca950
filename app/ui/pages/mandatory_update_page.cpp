/*
 * Fills the window with a single update card and starts a new update check when the application
 * becomes active again. The constructor centres the card in a scroll area and subscribes to the
 * application's state; the handler compares each state with the last one to notice a return.
 * Escape and Back are swallowed, so they cannot lead away from the page.
 */
#include "ui/pages/mandatory_update_page.h"

#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/update/desktop_update_manager.h"
#include "platform/detached_task.h"
#include "ui/widgets/desktop_update_card.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMandatoryUpdate, "qorb.ui.mandatory_update")

MandatoryUpdatePage::MandatoryUpdatePage(QWidget *parent)
    : QWidget(parent), _lastState(QGuiApplication::applicationState())
{
    setObjectName(QStringLiteral("mandatoryUpdatePage"));
    // Fixes the direction for the page and the children that inherit it, whatever the
    // application's language.
    setLayoutDirection(Qt::LeftToRight);
    setAutoFillBackground(true);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    _card = new DesktopUpdateCard(_get<DesktopUpdateManager>(), content);
    _card->setMaximumWidth(520);
    _card->setMinimumWidth(std::min(520, 420));
    row->addWidget(_card, 1);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content, which was created without a parent.
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &MandatoryUpdatePage::_onApplicationStateChanged);
}

MandatoryUpdatePage::~MandatoryUpdatePage() = default;

void MandatoryUpdatePage::_onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = _lastState;
    // Stored before the early return, so that leaving is remembered too: active, inactive, active
    // gives one check, on the last step.
    _lastState = state;
    if (state != Qt::ApplicationActive || previous == Qt::ApplicationActive)
        return;
    qCInfo(lcMandatoryUpdate) << "Back in the foreground; checking for updates again";
    qorb::runDetached(_get<AppManager>().checkForUpdates(), QStringLiteral("mandatory update re-check"));
}

void MandatoryUpdatePage::keyPressEvent(QKeyEvent *event)
{
    // Back navigation is refused on this screen.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // Accepting the event keeps it from travelling on to the parent widget; other keys take
        // the usual way.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
