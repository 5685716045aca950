#pragma once

#include <QWidget>

namespace qorb::camera {

// Text for assistive technology only: no visible content; the announcement is the
// accessible name, and every change is reported to the accessibility layer.
class LiveRegion : public QWidget {
    Q_OBJECT
public:
    explicit LiveRegion(const QString &objectName, QWidget *parent = nullptr);
    void setAnnouncement(const QString &text);
    QString announcement() const { return accessibleName(); }
};

} // namespace qorb::camera
