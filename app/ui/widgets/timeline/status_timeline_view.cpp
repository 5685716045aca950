/*
 * Lays out and paints a horizontal row of equal tiles, one per step, and keeps its spoken
 * description in line with the data. The setters store their value and ask for a repaint; tile
 * positions are not stored but worked out from the steps, the metrics and the row width through
 * tileExtent and nodeCentre. The paint pass draws the connectors first and the nodes over them,
 * with colours from TimelineSteps::colorOf.
 */
#include "ui/widgets/timeline/status_timeline_view.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/timeline/timeline_joint_painter.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr char32_t kCheck = 0xF00C;
constexpr char32_t kLock = 0xF023;
constexpr char32_t kEllipsis = 0xF141;

QColor blend(const QColor &a, const QColor &b)
{
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2,
        (a.alphaF() + b.alphaF()) / 2);
}

void drawGlyph(QPainter &p, char32_t codePoint, const QRectF &box, int pixelSize, const QColor &color)
{
    if (codePoint == 0 || !AppTheme::hasIconFont())
        return;
    p.setFont(AppTheme::iconFont(pixelSize));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
}

QFont nameFont(int pixelSize)
{
    return AppTheme::font(pixelSize, QFont::Bold);
}

} // namespace

// Works for an index outside the list too, since value() then gives a default step that is not
// locked. With current at -1, no index from 0 up is below it, so each step takes the colour for
// steps to come.
QColor TimelineSteps::colorOf(int index) const
{
    if (index == current && current >= 0)
        return QColor::fromRgba(steps.value(index).locked ? TimelineColors::locked : TimelineColors::current);
    if (index < current)
        return QColor::fromRgba(TimelineColors::done);
    return QColor::fromRgba(TimelineColors::toCome);
}

StatusTimelineView::StatusTimelineView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusTimeline"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(sizeHint().height());
    _updateAccessibleText();
}

void StatusTimelineView::setMetrics(const Metrics &metrics)
{
    // Stored first, because sizeHint reads the new gaps to work out the minimum height.
    _metrics = metrics;
    setMinimumHeight(sizeHint().height());
    updateGeometry();
    update();
}

void StatusTimelineView::setSteps(const TimelineSteps &steps)
{
    _steps = steps;
    _updateAccessibleText();
    update();
}

void StatusTimelineView::setRowWidth(std::optional<double> width)
{
    _rowWidth = width;
    update();
}

// A row of 400 pixels with 4 steps gives tiles of 100. No steps gives 0, which also keeps the
// division from a zero count.
double StatusTimelineView::tileExtent() const
{
    if (_steps.steps.isEmpty())
        return 0;
    return _rowWidth.value_or(width()) / _steps.steps.size();
}

// With tiles of 100 and the default gap, step 1 sits at x = 150 and y = 24 + 15 + 15 = 54.
QPointF StatusTimelineView::nodeCentre(int index) const
{
    return {tileExtent() * (index + 0.5), kGlyphSize + _metrics.glyphGap + kBand / 2.0};
}

int StatusTimelineView::namePixelSize(int index) const
{
    const QString name = _steps.steps.value(index).name;
    if (!_metrics.fitName)
        return kNameMax;
    // The 4 pixels are the 2 left free on each side of the name box in paintEvent; change both
    // together.
    const double room = tileExtent() - 4;
    // Tries 14 down to 9; 8 is returned without measuring, and paintEvent then shortens a name
    // that is still too wide.
    for (int size = kNameMax; size > kNameMin; --size) {
        if (QFontMetricsF(nameFont(size)).horizontalAdvance(name) <= room)
            return size;
    }
    return kNameMin;
}

QSize StatusTimelineView::sizeHint() const
{
    // Measured at the largest name size, so the height stays the same when names shrink.
    const int nameHeight = QFontMetrics(nameFont(kNameMax)).height();
    return {400, kGlyphSize + _metrics.glyphGap + kBand + _metrics.nameGap + nameHeight};
}

void StatusTimelineView::_updateAccessibleText()
{
    QStringList parts;
    for (int i = 0; i < _steps.steps.size(); ++i)
        parts << (i == _steps.current ? _steps.steps[i].name + QStringLiteral(" (") + qorb::tr(QStringLiteral("current"))
                                            + QStringLiteral(")")
                                      : _steps.steps[i].name);
    setAccessibleName(qorb::tr(QStringLiteral("Status timeline")));
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

void StatusTimelineView::paintEvent(QPaintEvent *)
{
    const int n = int(_steps.steps.size());
    if (n == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double extent = tileExtent();
    const double lineY = nodeCentre(0).y();

    // Connector halves: the line between k-1 and k is step k's colour, or a gradient into the current step.
    for (int k = 1; k < n; ++k) {
        const QColor to = _steps.colorOf(k);
        const double leftX = nodeCentre(k - 1).x();
        const double rightX = nodeCentre(k).x();
        const QRectF line(leftX, lineY - kLine / 2.0, rightX - leftX, kLine);
        if (k == _steps.current) {
            QLinearGradient gradient(line.topLeft(), line.topRight());
            gradient.setColorAt(0, _steps.colorOf(k - 1));
            gradient.setColorAt(0.5, blend(_steps.colorOf(k - 1), to));
            gradient.setColorAt(1, to);
            p.fillRect(line, gradient);
        } else {
            p.fillRect(line, to);
        }
    }

    for (int i = 0; i < n; ++i) {
        const TimelineStatusInfo &step = _steps.steps[i];
        const QColor color = _steps.colorOf(i);
        const QPointF centre = nodeCentre(i);
        const double tileLeft = extent * i;

        drawGlyph(p, step.iconCodePoint, QRectF(tileLeft, 0, extent, kGlyphSize), kGlyphSize, color);

        const bool isCurrent = i == _steps.current;
        const bool isDone = i < _steps.current;
        const double dot = (isCurrent || isDone) ? 30 : 15;
        const QRectF square(centre.x() - dot / 2, centre.y() - dot / 2, dot, dot);
        const double joint = (isCurrent || isDone) ? _metrics.doneJoint : 15;
        const bool drawStart = (isCurrent || isDone) ? i > 0 : true;
        // The current step has no joint on its right: the line there already has the next step's
        // colour.
        const bool drawEnd = isCurrent ? false : (isDone ? true : i < n - 1);
        p.save();
        // The joint painter draws from (0, 0), so the origin moves to the top left corner of a
        // square centred on the node.
        p.translate(centre - QPointF(joint / 2, joint / 2));
        TimelineJointPainter(color, drawStart, drawEnd).paint(p, QSizeF(joint, joint));
        p.restore();
        if (isCurrent || isDone) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(square);
            const char32_t inner = isDone ? kCheck : (step.locked ? kLock : kEllipsis);
            drawGlyph(p, inner, square.adjusted(8, 8, -8, -8), 15, Qt::white);
        } else {
            p.setPen(QPen(color, 4));
            p.setBrush(Qt::white);
            // Half of the 4 pixel stroke falls outside the ellipse, so insetting by 2 keeps the
            // ring within its 15 pixel dot: 11 wide plus 2 on each side.
            p.drawEllipse(square.adjusted(2, 2, -2, -2));
        }

        const int size = namePixelSize(i);
        const QFont font = nameFont(size);
        p.setFont(font);
        p.setPen(color);
        const QRectF nameBox(tileLeft + 2, centre.y() + kBand / 2.0 + _metrics.nameGap, extent - 4,
            QFontMetricsF(font).height());
        const QString shown = QFontMetricsF(font).elidedText(step.name, Qt::ElideRight, nameBox.width());
        p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop, shown);
    }
}
