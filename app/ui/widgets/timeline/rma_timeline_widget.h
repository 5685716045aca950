#pragma once

// Usage:
//   auto *timeline = new RmaTimelineWidget(rma, this);
// A return's progress in three built-in steps (Confirmed, In Progress, Done, shown in the
// current language), the group
// holding the return's state current. States of no group (draft, received, locked,
// cancelled, anything unknown) leave every step still to come.

#include "model/rma.h"
#include "model/rma_customer_status.h"
#include "ui/widgets/timeline/timeline_status_info.h"

#include <QList>
#include <QWidget>

#include <optional>

class StatusTimelineView;

class RmaTimelineWidget : public QWidget {
    Q_OBJECT
public:
    explicit RmaTimelineWidget(std::optional<Rma> rma, QWidget *parent = nullptr);

    // The three groups, built once; their names are translation keys.
    static const QList<RmaCustomerStatus> &customerStatuses();
    static TimelineSteps buildSteps(const QString &state);

    const TimelineSteps &steps() const { return _steps; }
    StatusTimelineView *row() const { return _row; }
    QColor getColor(int index) const { return _steps.colorOf(index); }

private:
    std::optional<Rma> _rma;
    TimelineSteps _steps;
    StatusTimelineView *_row;
};
