#pragma once

// Esc as a page's back action:
//   BackKey::install(page, [this] { qorb::runDetached(askToExit(), QStringLiteral("exit")); });
// An Esc pressed while a pop-up is open (a drop-down's list, a calendar, a menu) belongs to
// that pop-up: it closes the pop-up and does nothing else.

#include <functional>

class QShortcut;
class QWidget;

namespace BackKey {

// Esc anywhere in `scope` (its pop-ups excepted) runs `onBack`.
QShortcut *install(QWidget *scope, std::function<void()> onBack);

} // namespace BackKey
