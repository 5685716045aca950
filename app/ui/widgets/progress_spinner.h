#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator.
class ProgressSpinner : public QWidget {
    Q_OBJECT
    // Painted straight at this opacity: cheaper to fade than an opacity effect.
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit ProgressSpinner(int diameter = 40, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setLineWidth(qreal width);
    QSize sizeHint() const override;
    qreal opacity() const { return _opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _timer;
    int _diameter;
    int _angle = 0;
    qreal _lineWidth;
    QColor _color;
    qreal _opacity = 1;
};
