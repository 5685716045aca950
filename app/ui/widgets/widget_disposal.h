#pragma once

// Retiring a widget from a screen that stays. The widget leaves the layout and hides at once
// (assistive tools then see it as gone), and is deleted only when control is back in the
// event loop: an assistive tool may still have a request or an event about it queued, and
// the widget may be the sender of the signal being handled. It stays its parent's child
// meanwhile, so it never outlives what it belongs to.
//   disposeWidget(_content);
//   _content = new Content(this);

class QWidget;

void disposeWidget(QWidget *widget);
