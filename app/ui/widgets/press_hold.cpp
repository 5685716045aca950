#include "ui/widgets/press_hold.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// How often a waiting rebuild looks whether the press has ended.
constexpr int kPollMs = 30;

const QString kWaitName = QStringLiteral("pressHoldWait");

bool held(const QWidget *root)
{
    const auto buttons = root->findChildren<QAbstractButton *>();
    return std::any_of(buttons.begin(), buttons.end(), [](const QAbstractButton *b) { return b->isDown(); });
}

} // namespace

bool PressHold::defer(QWidget *root, std::function<void()> again)
{
    if (!root || !held(root))
        return false;
    if (root->findChild<QTimer *>(kWaitName, Qt::FindDirectChildrenOnly))
        return true;
    // A press ends by a click, a release off the button or the button's disabling, not all
    // of them signalled: the wait looks again until it has ended.
    auto *wait = new QTimer(root);
    wait->setObjectName(kWaitName);
    wait->setInterval(kPollMs);
    QObject::connect(wait, &QTimer::timeout, root, [root, wait, again = std::move(again)] {
        if (held(root))
            return;
        wait->stop();
        wait->deleteLater();
        wait->setObjectName(QString());
        again();
    });
    wait->start();
    return true;
}
