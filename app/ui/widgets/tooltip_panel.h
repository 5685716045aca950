#pragma once

// Usage:
//   auto *panel = new TooltipPanel(page, button, content, TooltipPanel::Direction::up);
//   panel->open();
// A panel pointing at its anchor button, above or below it, over a clear barrier that
// covers the host: a press on the barrier or Esc closes it (the panel deletes itself),
// and focus goes back to the anchor. Keyboard focus moves into the panel when it opens.

#include <QPointer>
#include <QWidget>

class TooltipPanel : public QWidget {
    Q_OBJECT
public:
    enum class Direction { up, down };

    TooltipPanel(QWidget *host, QWidget *anchor, QWidget *content, Direction direction);

    // Up when the anchor's centre is below the middle of its window, else down.
    static Direction directionFor(const QWidget *anchor);

    void open();
    void close();
    Direction direction() const { return _direction; }
    QWidget *content() const { return _content; }
    // The bubble's frame in host coordinates.
    QRect bubbleGeometry() const;

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QPointer<QWidget> _anchor;
    QWidget *_content;
    Direction _direction;
    QRect _bubble;
    int _arrowX = 0;
};
