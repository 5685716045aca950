/*
 * Builds the card's labels and buttons once, then refills them whenever the update manager's state
 * or the language changes. All display goes through _rebuild(), which reads the manager's current
 * values and ignores the one a notification carries, so a single listener serves four
 * subscriptions. The buttons start detached coroutines whose outcome returns through those
 * observables; only the hand-off note and the expanded diagnostic are flags of the card itself.
 * The manager is held by reference and must outlive the card.
 */
#include "ui/widgets/desktop_update_card.h"

#include "logic/update/desktop_update_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/svg_picture.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel *centred(QWidget *parent, const QString &name, const char *role)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    AppTheme::setRole(label, role);
    return label;
}
} // namespace

DesktopUpdateCard::DesktopUpdateCard(DesktopUpdateManager &manager, QWidget *parent)
    : QFrame(parent), manager(manager)
{
    setObjectName(QStringLiteral("desktopUpdateCard"));
    AppTheme::setRole(this, "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(10);

    auto *icon = new SvgPicture(QStringLiteral(":/assets/update_required.svg"), 56, this);
    icon->setObjectName(QStringLiteral("desktopUpdateIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    _title = centred(this, QStringLiteral("desktopUpdateTitle"), "title");
    _version = centred(this, QStringLiteral("desktopUpdateVersion"), "body");
    _criticalText = centred(this, QStringLiteral("desktopUpdateCriticalText"), "muted");
    _error = centred(this, QStringLiteral("desktopUpdateError"), "error");
    _handoff = centred(this, QStringLiteral("desktopUpdateHandoff"), "muted");
    // The order of this list is the order on screen, from top to bottom.
    for (QLabel *l : {_title, _version, _criticalText, _error, _handoff})
        layout->addWidget(l);
    layout->addSpacing(8);

    _install = new BusyButton(QStringLiteral("desktopUpdateInstall"), this);
    _install->setMinimumWidth(200);
    layout->addWidget(_install, 0, Qt::AlignHCenter);
    connect(_install, &QPushButton::clicked, this,
            [this] { qorb::runDetached(installAction(), QStringLiteral("update install")); });

    _checkAgain = new QPushButton(this);
    _checkAgain->setObjectName(QStringLiteral("desktopUpdateCheckAgain"));
    AppTheme::setRole(_checkAgain, "text");
    layout->addWidget(_checkAgain, 0, Qt::AlignHCenter);
    connect(_checkAgain, &QPushButton::clicked, this,
            [this] { qorb::runDetached(refreshAction(), QStringLiteral("update check")); });

    _diagnosticButton = new QPushButton(this);
    _diagnosticButton->setObjectName(QStringLiteral("desktopUpdateDiagnosticToggle"));
    AppTheme::setRole(_diagnosticButton, "text");
    layout->addWidget(_diagnosticButton, 0, Qt::AlignHCenter);
    // The flag belongs to the card and no observable reports it, so the rebuild has to be called
    // by hand.
    connect(_diagnosticButton, &QPushButton::clicked, this, [this] {
        _diagnosticExpanded = !_diagnosticExpanded;
        _rebuild();
    });
    _diagnosticText = new QLabel(this);
    _diagnosticText->setObjectName(QStringLiteral("desktopUpdateDiagnosticText"));
    _diagnosticText->setWordWrap(true);
    _diagnosticText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    AppTheme::setRole(_diagnosticText, "muted");
    layout->addWidget(_diagnosticText);

    // The parameter is generic because the observables carry different types: an optional offer, a
    // bool and optional texts.
    auto rebuild = [this](const auto &) { _rebuild(); };
    _subscriptions.push_back(manager.availableUpdate().listen(rebuild));
    _subscriptions.push_back(manager.installing().listen(rebuild));
    _subscriptions.push_back(manager.error().listen(rebuild));
    _subscriptions.push_back(manager.diagnostic().listen(rebuild));
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _rebuild(); });
    // No label has been given its text so far; this first pass fills the card, or hides it when
    // there is no offer.
    _rebuild();
}

void DesktopUpdateCard::_rebuild()
{
    const auto &offer = manager.availableUpdate().value();
    // Without an offer the card hides and returns early, leaving old texts in place. That does no
    // harm, as the next offer sets them all again before the card is painted.
    setVisible(offer.has_value());
    if (!offer)
        return;
    const bool critical = offer->critical;
    const bool installing = manager.installing().value();
    const auto &error = manager.error().value();
    const auto &diagnostic = manager.diagnostic().value();
    _title->setText(critical ? qorb::tr(QStringLiteral("Update Required")) : qorb::tr(QStringLiteral("Update Available")));
    _version->setText(QStringLiteral("QORB App ") + offer->version);
    _criticalText->setText(qorb::tr(QStringLiteral("Please update the app to continue using it.")));
    _handoff->setText(qorb::tr(QStringLiteral("Follow the updater to finish installation. The app may close and restart.")));
    _install->setLabel(qorb::tr(QStringLiteral("Update Now")));
    _checkAgain->setText(qorb::tr(QStringLiteral("Check again")));
    _checkAgain->setAccessibleName(_checkAgain->text());
    _diagnosticButton->setText(qorb::tr(QStringLiteral("Last update diagnostic")));
    _diagnosticButton->setAccessibleName(_diagnosticButton->text());
    _criticalText->setVisible(critical);
    _error->setVisible(error.has_value());
    _error->setText(error.value_or(QString()));
    _handoff->setVisible(_handoffNoteVisible);
    // Runs after setLabel(), so that when an install begins the fresh label is stored first and
    // then blanked. Later rebuilds with the same value change nothing, because setBusy() ignores a
    // repeated state.
    _install->setBusy(installing);
    _checkAgain->setEnabled(!installing);
    _diagnosticButton->setVisible(diagnostic.has_value());
    // Needs both conditions: with a diagnostic present but collapsed, the toggle button shows and
    // the text stays hidden. The expanded flag survives a diagnostic that goes away and comes
    // back.
    _diagnosticText->setVisible(diagnostic.has_value() && _diagnosticExpanded);
    _diagnosticText->setText(diagnostic.value_or(QString()));
}

QCoro::Task<void> DesktopUpdateCard::installAction()
{
    QPointer<DesktopUpdateCard> self(this);
    co_await manager.install();
    // The card may be gone once the install returns, so no member, not even the manager reference,
    // is touched before this test.
    if (!self)
        co_return;
    // The note shows exactly when the manager holds no error at this point. If install() throws,
    // the flag keeps its earlier value.
    _handoffNoteVisible = !manager.error().value().has_value();
    _rebuild();
}

QCoro::Task<void> DesktopUpdateCard::refreshAction()
{
    // Takes down the note of an earlier install before the check starts. Nothing of the card is
    // used after the await, so no guard pointer is needed here.
    _handoffNoteVisible = false;
    _rebuild();
    co_await manager.check();
}
