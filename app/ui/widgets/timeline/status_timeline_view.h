#pragma once

// Usage:
//   auto *row = new StatusTimelineView(this);
//   row->setSteps(steps);            // TimelineSteps: records and the current index
//   row->setTileWidth(width / n);    // optional; else the widget's width over the steps
// One horizontal row of equal tiles: per step a glyph above, a node with its joints and
// the connector halves on both sides, and the name below, shrinking to fit its tile.

#include "ui/widgets/timeline/timeline_status_info.h"

#include <QWidget>

#include <optional>

class StatusTimelineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGlyphSize = 24;
    static constexpr int kGap = 15;
    static constexpr int kBand = 30;
    static constexpr int kLine = 5;
    static constexpr int kNameMax = 14;
    static constexpr int kNameMin = 8;

    // Spacing of one kind of timeline; the defaults are the order timeline's.
    struct Metrics {
        int glyphGap = kGap;  // under the glyph
        int nameGap = kGap;   // between the node band and the name
        double doneJoint = 30; // joints of the current and passed steps
        bool fitName = true;  // shrink the name to its tile, else one size with an ellipsis
    };

    explicit StatusTimelineView(QWidget *parent = nullptr);

    void setMetrics(const Metrics &metrics);
    const Metrics &metrics() const { return _metrics; }

    void setSteps(const TimelineSteps &steps);
    const TimelineSteps &steps() const { return _steps; }
    // Width the row is laid out for; absent: the widget's own width.
    void setRowWidth(std::optional<double> width);
    double tileExtent() const;

    // Centre of step i's node in widget coordinates.
    QPointF nodeCentre(int index) const;
    // The name's font size that fits the tile (ellipsis below the smallest).
    int namePixelSize(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _updateAccessibleText();

    TimelineSteps _steps;
    Metrics _metrics;
    std::optional<double> _rowWidth;
};
