#pragma once

class QWidget;

enum class WindowClass { compact, medium, expanded, large, extraLarge };

// Size classes by logical window width.
class Breakpoints {
public:
    static WindowClass of(double width);
    // Width of the widget's window (the widget's own width when it has no window yet).
    static WindowClass of(const QWidget *context);
    static bool isAtLeastMedium(const QWidget *context);
    static bool isAtLeastExpanded(const QWidget *context);
    static double widthOf(const QWidget *context);
};
