#pragma once

// Usage:
//   EntranceAnimation::fadeUp(title, 800);      // fades in while rising into place
//   EntranceAnimation::fadeTo(toolbarTitle, 1.0, 200);
//   EntranceAnimation::follow(heading, pageEntrance);  // joins an animation owned by the page
// The widget keeps its size in its layout: the rise is drawn inside its own margins.
// Starting again on a widget replaces the animation it was running.

#include <QWidget>

class QVariantAnimation;

namespace EntranceAnimation {

inline constexpr const char *kObjectName = "entranceAnimation";

// Fades the widget from transparent to opaque over `ms` while it rises `distance` pixels.
void fadeUp(QWidget *widget, int ms, int distance = 16);
// Fades the widget up along with an animation running elsewhere (0 to 1), from where it is.
void follow(QWidget *widget, QVariantAnimation *driver, int distance = 16);
// Animates the widget's opacity from where it is to `opacity` over `ms`.
void fadeTo(QWidget *widget, qreal opacity, int ms);
// The opacity the widget is drawn with (1 without an animation).
qreal opacityOf(const QWidget *widget);

} // namespace EntranceAnimation
