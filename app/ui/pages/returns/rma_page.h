#pragma once

// Usage:
//   PageLinks::openReturn(this, rma, orderFilter);   // from a list row or the order page
//   navigator->pushNamed("/rma", 42);                // by route, the id as int or "42"
// One return: header, timeline, alerts, the four actions with their panels, details.
// Shows what the return manager publishes as its current return and rebuilds when it
// changes. F5 or the refresh control loads it again.

#include "model/rma.h"
#include "platform/observable.h"
#include "ui/widgets/tooltip_panel.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QScrollArea;
template<typename Record>
class HeldRecordLoad;

class RmaPage : public QWidget {
    Q_OBJECT
public:
    enum class View { waiting, message, shown };
    enum class Panel { pickup, quote, delivery };

    // How one action button shows.
    struct Action {
        QString label;
        bool enabled = false;
        // Empty: no badge.
        QString badge;
        QColor badgeColor;
    };
    struct Actions {
        Action pickup;
        Action claim;
        Action quotation;
        Action delivery;
    };

    explicit RmaPage(std::optional<Rma> rma = std::nullopt, std::optional<qint64> id = std::nullopt,
                     std::optional<QString> tag = std::nullopt, QWidget *parent = nullptr);
    ~RmaPage() override;

    // The route argument (an int, or a text holding a decimal int), then the given return, then id.
    static std::optional<qint64> resolveRmaId(const QVariant &routeArgument, const std::optional<Rma> &rma,
                                              std::optional<qint64> id);
    static Actions actionsFor(const Rma &rma);
    // The alert chips' texts (translated), in their order.
    static QStringList alertsFor(const Rma &rma);

    // Resolves the id and starts the load (not awaited).
    void loadData();
    // Loads the return into the return manager; never fails.
    QCoro::Task<void> getRma(qint64 id);
    void handleRefresh();

    View view() const { return _view; }
    bool isLoading() const;
    std::optional<QString> tag() const { return _tag; }
    // The open panel, if any.
    TooltipPanel *openPanel() const { return _panel; }

    void showPanel(Panel panel, QWidget *anchor);
    void hideQuotePanel();
    void openRepairChat();
    void openOriginalOrder();
    // The quotation panel's action: the quotation order's page, tagged with the return's order.
    void openQuotation(const Rma &rma);

Q_SIGNALS:
    void rebuilt();

private:
    void _scheduleRebuild();
    void _rebuild();

    QLoggingCategory _log{"qorb.ui.rma_page"};
    std::optional<Rma> _rma;
    std::optional<qint64> _id;
    std::optional<QString> _tag;
    HeldRecordLoad<Rma> *_load = nullptr;
    View _view = View::waiting;
    bool _rebuildPending = false;
    QWidget *_body = nullptr;
    QPointer<TooltipPanel> _panel;
    std::optional<Panel> _panelKind;
    int _scrollPosition = 0;
    qorb::Subscription _watch;
    qorb::Subscription _rmaPush;
    qorb::Subscription _repairPush;
};
