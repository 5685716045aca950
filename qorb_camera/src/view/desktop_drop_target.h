#pragma once

#include "qorb_camera/src/repository/photo_drop_adapter.h"

#include <QWidget>

#include <functional>

class QMimeData;

namespace qorb::camera {

class LiveRegion;
class MediaViewport;

// The area around the viewport that takes dropped files. Its border thickens in the
// primary colour while a drag hovers over it.
class DesktopDropTarget : public QWidget {
    Q_OBJECT
public:
    using CanAccept = std::function<bool()>;
    using OnDrop = std::function<void(QList<DropItem>)>;

    DesktopDropTarget(int margin, CanAccept canAccept, OnDrop onDrop, QWidget *parent = nullptr);

    MediaViewport *viewport() const { return _viewport; }
    bool hovering() const { return _hovering; }
    // Items of a drop: one per address; anything that is not a local file is not a file item.
    static QList<DropItem> dropItems(const QMimeData &data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _setHovering(bool hovering);
    void _announce();

    CanAccept _canAccept;
    OnDrop _onDrop;
    MediaViewport *_viewport;
    LiveRegion *_announcer;
    bool _hovering = false;
};

} // namespace qorb::camera
