/*
 * Builds a fixed-height banner with right-aligned texts and two buttons over a painted map. The
 * constructor lays out child widgets, which Qt draws above whatever paintEvent() puts on the
 * banner itself. The painting goes from back to front: map picture or sketch, white veil, then the
 * pin on the left. The layout's left margin and the pin's position depend on each other.
 */
#include "ui/widgets/home/clinic_select_widget.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/home/home_icons.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char *kMapPicture = ":/assets/fondo_mapa.png";

// A street-map sketch, used when the map picture asset is missing.
void paintMapSketch(QPainter &p, const QRectF &box)
{
    // Later strokes cover earlier ones, so the ground comes first and the main road last. Nothing
    // here is clipped to the box; the caller's rounded clip cuts what sticks out.
    p.fillRect(box, QColor(0xEE, 0xF2, 0xEC));
    p.setPen(QPen(QColor(0xD8, 0xE6, 0xD2), 18));
    p.drawLine(QPointF(box.left(), box.top() + 40), QPointF(box.right(), box.top() + 110));
    p.setPen(QPen(Qt::white, 9));
    for (int i = 0; i < 9; ++i) {
        // Nine streets start at x = 40, 135 and so on up to 800, each leaning 50 pixels to the
        // left on its way down; narrow boxes show fewer.
        const qreal x = box.left() + 40 + i * 95;
        p.drawLine(QPointF(x, box.top()), QPointF(x - 50, box.bottom()));
    }
    p.setPen(QPen(Qt::white, 6));
    for (int i = 0; i < 4; ++i) {
        const qreal y = box.top() + 20 + i * 40;
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y + 12));
    }
    p.setPen(QPen(QColor(0xFB, 0xE3, 0xBD), 11));
    p.drawLine(QPointF(box.left() + 120, box.bottom()), QPointF(box.left() + 420, box.top()));
}

QPushButton *raisedButton(const QString &text, HomeIcon icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(HomeIcons::icon(icon, 16, AppTheme::tokens().onBrand));
    button->setIconSize({16, 16});
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::setRole(button, "primary");
    return button;
}

} // namespace

ClinicSelectWidget::ClinicSelectWidget(QWidget *parent)
    : QWidget(parent), _nearby(raisedButton(qorb::tr(QStringLiteral("Nearby clinics")), HomeIcon::nearby, this)),
      _search(raisedButton(qorb::tr(QStringLiteral("Search")), HomeIcon::search, this))
{
    setObjectName(QStringLiteral("clinicSelect"));
    setFixedHeight(150);
    _nearby->setObjectName(QStringLiteral("clinicNearby"));
    _search->setObjectName(QStringLiteral("clinicSearch"));

    auto *title = new QLabel(qorb::tr(QStringLiteral("Find your clinic!")), this);
    title->setFont(AppTheme::font(20, QFont::Bold));
    auto *line1 = new QLabel(qorb::tr(QStringLiteral("Let us find the nearest clinic for you")), this);
    auto *line2 = new QLabel(qorb::tr(QStringLiteral("Or find your current clinic directly")), this);
    for (QLabel *label : {title, line1, line2})
        label->setAlignment(Qt::AlignRight);
    for (QLabel *label : {line1, line2})
        label->setFont(AppTheme::font(13));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(line1);
    texts->addWidget(line2);
    texts->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_nearby);
    buttons->addWidget(_search);
    texts->addLayout(buttons);

    auto *layout = new QHBoxLayout(this);
    // The pin covers x from 28 to 100, so the 120 margin keeps the texts clear of it.
    layout->setContentsMargins(120, 12, 16, 12);
    layout->addStretch(1);
    layout->addLayout(texts);
}

void ClinicSelectWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    p.setClipPath(shape);
    // Loaded at the first paint and shared by all instances. A failed load stays null for the rest
    // of the run, and the sketch is used each time.
    static const QImage map(QString::fromLatin1(kMapPicture));
    if (!map.isNull()) {
        // Scales the picture to cover the box and centres it: 800 × 400 in a 600 × 150 box becomes
        // 600 × 300, drawn from y = -75, with the clip removing the overflow.
        const QSizeF scaled = QSizeF(map.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    map);
    } else {
        paintMapSketch(p, box);
    }
    // The veil thickens from left to right, so the map stays visible around the pin and fades
    // behind the texts.
    QLinearGradient veil(box.topLeft(), box.topRight());
    veil.setColorAt(0, QColor(255, 255, 255, 40));
    veil.setColorAt(0.45, QColor(255, 255, 255, 190));
    veil.setColorAt(1, QColor(255, 255, 255, 245));
    p.fillRect(box, veil);
    HomeIcons::paint(p, QRectF(28, box.center().y() - 36, 72, 72), HomeIcon::mapPin, AppTheme::tokens().brand);
}
