#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QScrollArea;
class QScrollBar;

// A round raised button with a chevron, laid over a scrollable row.
class ArrowButton : public QAbstractButton {
    Q_OBJECT
public:
    ArrowButton(bool pointsLeft, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _left;
};

// A horizontal row of content; from the expanded width on, arrow buttons scroll it by a
// fixed step. Narrower windows scroll by dragging the bar or the wheel.
class DesktopScrollableRow : public QWidget {
    Q_OBJECT
public:
    DesktopScrollableRow(QWidget *content, int height, int scrollStep, QWidget *parent = nullptr);

    QScrollBar *scrollBar() const;
    bool showLeft() const { return _showLeft; }
    bool showRight() const { return _showRight; }
    bool arrowsShown() const;
    ArrowButton *leftArrow() const { return _left; }
    ArrowButton *rightArrow() const { return _right; }

    // Arrow flags for an offset p of a largest offset m.
    static std::pair<bool, bool> arrowsFor(double p, double m) { return {p > 10, p < m - 10}; }
    // Where a press moving by d ends.
    static double scrollTarget(double p, double d, double m);

    void _scrollBy(int distance);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _updateArrows();
    void _placeArrows();

    QScrollArea *_area;
    ArrowButton *_left;
    ArrowButton *_right;
    QPointer<QPropertyAnimation> _animation;
    int _scrollStep;
    bool _showLeft = false;
    bool _showRight = true;
};
