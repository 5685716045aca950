/*
 * Two ways to follow the window class on resize. The split layout builds both arrangements once
 * and switches between them at the expanded bound, so their widgets keep their state. The builder
 * widget holds one child at a time and has its callback make a new one when the class changes.
 */
#include "ui/responsive/split_panel_layout.h"

#include "ui/responsive/breakpoints.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

// Expects a fraction from 0 to 1. Rounding matters: 0.29 * 100 falls just below 29 in floating
// point, and truncation would give 28 and 72 instead of 29 and 71.
std::pair<int, int> SplitPanelLayout::shares(double panelFraction)
{
    const int panel = int(std::lround(panelFraction * 100));
    return {panel, 100 - panel};
}

SplitPanelLayout::SplitPanelLayout(QWidget *compact, QWidget *panel, QWidget *content, double panelFraction,
                                   QWidget *parent, int contentMaxWidth)
    : QWidget(parent), _compact(compact), _panel(panel), _content(content), _row(new QWidget(this)),
      _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("splitPanelLayout"));
    _row->setObjectName(QStringLiteral("splitPanelRow"));
    _row->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto [panelShare, contentShare] = shares(panelFraction);
    row->addWidget(_panel, panelShare);

    auto *scroll = new QScrollArea(_row);
    scroll->setObjectName(QStringLiteral("splitPanelContentScroll"));
    // The holder grows to fill the viewport, which lets its stretches centre short content; taller
    // content scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(40, 32, 40, 32);
    outer->addStretch(1);
    auto *centre = new QHBoxLayout;
    // At 1:100:1 the content takes nearly the whole row until it reaches its maximum width; the
    // side stretches then share the rest equally.
    centre->addStretch(1);
    _content->setMaximumWidth(contentMaxWidth);
    _content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(_content, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    scroll->setWidget(holder);
    row->addWidget(scroll, contentShare);

    _stack->addWidget(_compact);
    _stack->addWidget(_row);
}

void SplitPanelLayout::_apply()
{
    const bool split = Breakpoints::isAtLeastExpanded(this);
    // The first call passes whatever _split holds, so a page is chosen and the signal sent at
    // least once; later calls act only when the window crosses the bound.
    if (_applied && split == _split)
        return;
    _applied = true;
    _split = split;
    _stack->setCurrentWidget(split ? _row : _compact);
    emit layoutChanged(split);
}

void SplitPanelLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _apply();
}

void SplitPanelLayout::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _apply();
}

ResponsiveBuilder::ResponsiveBuilder(Builder builder, QWidget *parent) : QWidget(parent), _builder(std::move(builder))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void ResponsiveBuilder::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _rebuild();
}

void ResponsiveBuilder::_rebuild()
{
    const int cls = int(Breakpoints::of(this));
    // Resizing within a class keeps the current child. With none yet, or after the builder
    // returned null, each resize tries again.
    if (cls == _class && _current)
        return;
    _class = cls;
    if (_current) {
        layout()->removeWidget(_current);
        // Deferred deletion lets any of the old child's code still on the call stack finish first.
        _current->deleteLater();
    }
    _current = _builder(this, cls);
    if (_current)
        layout()->addWidget(_current);
}
