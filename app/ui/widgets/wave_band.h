#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// Decorative band of moving waves along the bottom of its area.
class WaveBand : public QWidget {
    Q_OBJECT
public:
    WaveBand(const QColor &color, int waveHeight, QWidget *parent = nullptr);
    void setBackground(const QColor &background);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _timer;
    QColor _color;
    QColor _background = Qt::transparent;
    int _waveHeight;
    double _phase = 0;
};
