#pragma once

// Scroll areas (and other scrolling widgets without an interface of their own, such as a
// graphics view) as assistive tools read them, safe while their scroll bars come and go.
// The stock interface hands out a child by position without checking the position against
// the children of that moment: a reader that counted three children while a scroll bar
// showed, and asks for the third after it hid, made the program read past the end of the
// list. This one has the same children (the viewport, each showing scroll bar, the corner
// widget) and answers a position out of range with no child.
//   AccessibleScrollArea::install(); // once, before assistive tools ask for a scroll area

namespace AccessibleScrollArea {

void install();

} // namespace AccessibleScrollArea
