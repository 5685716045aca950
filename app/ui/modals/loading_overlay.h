#pragma once

#include <QPointer>
#include <QWidget>

// The one blocking "Working" overlay over the window, shared by every screen.
class LoadingOverlay {
public:
    // Covers the window of the context; does nothing while shown.
    static void show(QWidget *context);
    // Removes the overlay when shown; safe at any time.
    static void hide();
    static bool isShown();
    // The overlay widget while shown (tests).
    static QWidget *current();

private:
    static QPointer<QWidget> _entry;
};
