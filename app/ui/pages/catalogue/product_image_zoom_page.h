#pragma once

#include <QGraphicsView>

// A product picture on white that zooms (wheel, +/-) and pans (drag); its title is the
// picture's name.
class ProductImageZoomPage : public QGraphicsView {
    Q_OBJECT
public:
    ProductImageZoomPage(const QString &name, const QString &base64, QWidget *parent = nullptr);

    double zoom() const { return _zoom; }
    void zoomBy(double factor);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double _zoom = 1.0;
    bool _fitted = false;
};
