/*
 * Takes files dragged onto the widget and hands them on as DropItems, with a border and a spoken
 * prompt that follow the drag. Enter, move and drop are ignored while _canAccept says no. Enter
 * and move otherwise go through _setHovering, which updates the prompt and the border together,
 * and a drop passes the result of dropItems to _onDrop.
 */
#include "qorb_camera/src/view/desktop_drop_target.h"

#include "platform/translations.h"
#include "qorb_camera/src/view/live_region.h"
#include "qorb_camera/src/view/media_viewport.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace qorb::camera {

DesktopDropTarget::DesktopDropTarget(int margin, CanAccept canAccept, OnDrop onDrop, QWidget *parent)
    : QWidget(parent), _canAccept(std::move(canAccept)), _onDrop(std::move(onDrop)),
      _viewport(new MediaViewport(this)), _announcer(new LiveRegion(QStringLiteral("photo-import-drop-announcer"), this))
{
    setObjectName(QStringLiteral("photo-import-drop-target"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    layout->addWidget(_announcer);
    layout->addWidget(_viewport, 1);
    _announce();
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _announce(); });
}

void DesktopDropTarget::_announce()
{
    _announcer->setAnnouncement(_hovering ? qorb::tr(QStringLiteral("Drop the photo to import."))
                                          : qorb::tr(QStringLiteral("Drop a photo to import.")));
}

QList<DropItem> DesktopDropTarget::dropItems(const QMimeData &data)
{
    QList<DropItem> items;
    for (const QUrl &url : data.urls())
        items.append(url.isLocalFile() ? DropItem{url.toLocalFile(), true} : DropItem{url.toString(), false});
    // Data without addresses, such as dragged text, still yields one non-file item, so _onDrop
    // never gets an empty list.
    if (items.isEmpty())
        items.append(DropItem{{}, false});
    return items;
}

void DesktopDropTarget::_setHovering(bool hovering)
{
    if (!isVisible() || !_canAccept() || hovering == _hovering)
        return;
    _hovering = hovering;
    _announce();
    update();
}

void DesktopDropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!_canAccept()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    _setHovering(true);
}

void DesktopDropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    // Asked again on every move, because an import may start or end while the drag is over the
    // widget.
    if (!_canAccept()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    _setHovering(true);
}

void DesktopDropTarget::dragLeaveEvent(QDragLeaveEvent *)
{
    _setHovering(false);
}

void DesktopDropTarget::dropEvent(QDropEvent *event)
{
    // Must come before _onDrop: once that starts work and _canAccept turns false, _setHovering
    // would ignore the change and the highlight would stay.
    _setHovering(false);
    if (!_canAccept() || !event->mimeData()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    _onDrop(dropItems(*event->mimeData()));
}

void DesktopDropTarget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int width = _hovering ? 2 : 1;
    QPen pen(_hovering ? palette().color(QPalette::Highlight) : palette().color(QPalette::Dark), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The pen is centred on the rectangle, so insetting by half its width keeps the stroke inside
    // the widget: at width 2 the inset is 1 and the stroke covers pixels 0 to 2.
    painter.drawRect(QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
}

} // namespace qorb::camera
