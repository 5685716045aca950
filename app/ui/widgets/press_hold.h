#pragma once

// Usage:
//   void View::_rebuild()
//   {
//       if (PressHold::defer(this, [this] { _rebuild(); }))
//           return; // runs again once the press has ended
//       ...
//   }
//
// A rebuild that would delete or disable a button held down loses the press in flight: a
// mouse button or Space held, or an accessibility press, which Qt holds down for a moment
// before it clicks. Such a rebuild waits until no button below the root is held down.

#include <functional>

class QWidget;

namespace PressHold {

// True when a button below `root` is held down; `again` then runs once none is (one wait per
// root: a second call while it waits runs nothing more).
bool defer(QWidget *root, std::function<void()> again);

} // namespace PressHold
