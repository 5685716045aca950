/*
 * Fades widgets through a QGraphicsOpacityEffect and lets them rise by shifting their contents
 * margins. fadeUp() and fadeTo() first remove the animation found under the shared object name,
 * then start a new child animation that deletes itself when it stops. follow() only attaches to a
 * driver, which it neither starts nor stops. The margins from before the first rise are kept in a
 * dynamic property, so a restart midway does not take shifted margins for the original ones.
 */
#include "ui/widgets/entrance_animation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMargins>
#include <QPointer>
#include <QVariantAnimation>

namespace EntranceAnimation {

namespace {

const char *kMargins = "entranceMargins";

QGraphicsOpacityEffect *effectOf(QWidget *widget)
{
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()))
        return effect;
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect);
    return effect;
}

// Stops the widget's running animation, leaving its margins as they were before it.
QMargins stopRunning(QWidget *widget)
{
    // Deleting takes the valueChanged connections along, so the old animation cannot write to the
    // widget beside the new one.
    for (auto *running : widget->findChildren<QVariantAnimation *>(QString::fromLatin1(kObjectName),
                                                                   Qt::FindDirectChildrenOnly))
        delete running;
    const QVariant kept = widget->property(kMargins);
    return kept.isValid() ? kept.value<QMargins>() : widget->contentsMargins();
}

QVariantAnimation *start(QWidget *widget, int ms)
{
    auto *animation = new QVariantAnimation(widget);
    animation->setObjectName(QString::fromLatin1(kObjectName));
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    return animation;
}

} // namespace

void fadeUp(QWidget *widget, int ms, int distance)
{
    stopRunning(widget);
    auto *animation = start(widget, ms);
    follow(widget, animation, distance);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void follow(QWidget *widget, QVariantAnimation *driver, int distance)
{
    const QVariant kept = widget->property(kMargins);
    const QMargins base = kept.isValid() ? kept.value<QMargins>() : widget->contentsMargins();
    widget->setProperty(kMargins, QVariant::fromValue(base));
    // The widget keeps its size: what the rise takes from the bottom margin it adds on top.
    auto apply = [widget, base, distance](qreal t) {
        // Removing the effect at the end lets the widget paint directly again; opacityOf() then
        // answers 1.
        if (t >= 1.0)
            widget->setGraphicsEffect(nullptr);
        else
            effectOf(widget)->setOpacity(t);
        // With a distance of 16 and no margins, t = 0 gives top 16 and bottom 0, t = 0.5 gives 8
        // and 8, t = 1 gives 0 and 16: the sum stays 16.
        const int rise = qRound(distance * (1.0 - t));
        widget->setContentsMargins(base.left(), base.top() + rise, base.right(), base.bottom() + distance - rise);
    };
    // Applied at once, so the widget is not seen opaque before the driver's first change.
    apply(driver->currentValue().toReal());
    QObject::connect(driver, &QVariantAnimation::valueChanged, widget,
                     [apply](const QVariant &value) { apply(value.toReal()); });
}

void fadeTo(QWidget *widget, qreal opacity, int ms)
{
    stopRunning(widget);
    // The widget owns the effect and deletes it when another replaces it or a rise ends, hence the
    // guarded pointer.
    QPointer<QGraphicsOpacityEffect> effect = effectOf(widget);
    if (ms <= 0) {
        effect->setOpacity(opacity);
        return;
    }
    auto *animation = start(widget, ms);
    // Replaces the 0 to 1 range set by start(), so a fade interrupted at 0.3 goes on from 0.3.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(opacity);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget, [effect](const QVariant &value) {
        if (effect)
            effect->setOpacity(value.toReal());
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal opacityOf(const QWidget *widget)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace EntranceAnimation
