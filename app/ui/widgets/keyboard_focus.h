#pragma once

#include <QList>

#include <functional>

class QApplication;
class QWidget;

// Keyboard use across the application, installed once with the theme:
// - Enter and Return press the focused button as Space does (push and tool buttons, the kit's
//   tiles and cards). Check boxes and radio buttons keep Space only, so that Enter on them still
//   reaches a dialog's default button; every other widget keeps its own Enter (a line edit's
//   return, a new line in a text edit, a dialog's default button).
// - The focused control wears a ring, a dark line around a light one, so that it shows on light
//   pages and on the dark wizard alike. It is drawn around the control, outside its rectangle,
//   by a widget over the window that lets the mouse through: the control shows all it shows
//   unfocused. Where the window or a scrolling parent's viewport leaves no room outside a side,
//   or cuts that side by no more than the ring's width, that side is drawn just inside the
//   visible edge instead. Controls reached by Tab get it; a page or panel focused to take keys
//   (one that covers its whole window) does not.
//   Focus given by a click shows none until the keyboard moves focus again.
//   KeyboardFocus::install(app);
namespace KeyboardFocus {

void install(QApplication &app);

// Whether Tab can stop on `w` now: it takes Tab focus itself (not through a proxy), and it is
// shown and enabled.
bool isTabStop(const QWidget *w);

// Gives `stop` focus as Tab (next) or Shift+Tab would, and scrolls it into view in the scroll
// areas that hold it, again whenever its page is laid out anew while it keeps the focus.
void focusStop(QWidget *stop, bool next);

// Moves focus one stop along `order`, round, from the focused widget or the nearest of its
// parents found in it, and scrolls the new stop into view in the scroll areas that hold it.
// False, with focus unchanged, when neither the focus nor its parents are in `order`.
//   bool Page::focusNextPrevChild(bool next) { return KeyboardFocus::moveAlong(stops(), next) || QWidget::focusNextPrevChild(next); }
bool moveAlong(const QList<QWidget *> &order, bool next);

// Gives the focus to the first stop Tab reaches inside `content` (a page just shown in place of
// the one that had the focus), as the program does: it wears the ring while the keyboard is in
// use. Content that still builds its controls takes the focus itself meanwhile and hands it to
// its first stop once one shows, unless the focus has gone elsewhere by then. `first`, if given,
// finds that stop (none yet: nullptr) where a page walks its own order.
//   if (hadFocus) KeyboardFocus::focusFirstStop(newPage);
void focusFirstStop(QWidget *content, std::function<QWidget *()> first = {});

} // namespace KeyboardFocus
