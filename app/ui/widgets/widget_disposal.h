#pragma once

// Retiring a widget from a screen that stays. The widget leaves its parent (and so its
// layout and the screen's accessibility tree) at once, and is deleted only when control is
// back in the event loop: an assistive tool may still have a request or an event about it
// queued, and the widget may be the sender of the signal being handled.
//   disposeWidget(_content);
//   _content = new Content(this);

class QWidget;

void disposeWidget(QWidget *widget);
