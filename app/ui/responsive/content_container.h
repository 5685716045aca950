#pragma once

#include "ui/responsive/breakpoints.h"

#include <QWidget>

#include <optional>

// Centres its child, limited to a width and with side margins that follow the window class.
// In compact windows the child fills the width unchanged.
class ContentContainer : public QWidget {
    Q_OBJECT
public:
    explicit ContentContainer(QWidget *child, std::optional<int> maxWidth = std::nullopt,
                              std::optional<int> horizontalPadding = std::nullopt, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }

    // (max width, side margin) for a class; no limit (0, 0) for compact.
    struct Limits {
        int maxWidth = 0;
        int padding = 0;
        bool limited = false;
    };
    static Limits limitsFor(WindowClass windowClass, std::optional<int> maxWidth, std::optional<int> padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect _childRect(int width, int height) const;
    void _place();

    QWidget *_child;
    std::optional<int> _maxWidth;
    std::optional<int> _padding;
};
