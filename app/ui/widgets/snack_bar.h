#pragma once

#include <QString>

class QWidget;

// A short message along the bottom of the window that disappears on its own.
class SnackBar {
public:
    static void show(QWidget *context, const QString &text, int durationMs = 4000);
};
