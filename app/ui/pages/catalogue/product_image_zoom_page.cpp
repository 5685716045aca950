/*
 * Shows one decoded picture in a graphics view that zooms and pans. The constructor builds the
 * scene, the first resize with a real size fits the picture and makes that scale count as 1.0, and
 * wheel and key input then go through zoomBy.
 */
#include "ui/pages/catalogue/product_image_zoom_page.h"

#include "logic/utils/image_utils.h"

#include <QGraphicsPixmapItem>
#include <QKeyEvent>
#include <QWheelEvent>

ProductImageZoomPage::ProductImageZoomPage(const QString &name, const QString &base64, QWidget *parent)
    : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("productImageZoom"));
    setWindowTitle(name);
    setAccessibleName(name);
    QImage image = ImageUtils::getImageOrGeneric(base64);
    if (image.isNull())
        image = ImageUtils::imageErrorPlaceholder();
    auto *scene = new QGraphicsScene(this);
    scene->addPixmap(QPixmap::fromImage(image))->setTransformationMode(Qt::SmoothTransformation);
    setScene(scene);
    setBackgroundBrush(Qt::white);
    setFrameShape(QFrame::NoFrame);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setFocusPolicy(Qt::StrongFocus);
}

void ProductImageZoomPage::zoomBy(double factor)
{
    // The clamped ratio is applied, not the factor, so that _zoom and the view's scale stay in
    // step: at 7.0 a factor of 1.25 asks for 8.75, gets 8.0 and scales by 8/7.
    const double next = std::clamp(_zoom * factor, 0.2, 8.0);
    scale(next / _zoom, next / _zoom);
    _zoom = next;
}

void ProductImageZoomPage::wheelEvent(QWheelEvent *event)
{
    zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
}

void ProductImageZoomPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
        zoomBy(1.25);
    else if (event->key() == Qt::Key_Minus)
        zoomBy(0.8);
    else
        QGraphicsView::keyPressEvent(event);
}

void ProductImageZoomPage::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    // Fits once; later resizes keep the zoom the user chose.
    if (!_fitted && width() > 0 && height() > 0) {
        _fitted = true;
        fitInView(sceneRect(), Qt::KeepAspectRatio);
        _zoom = 1.0;
    }
}
