#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "platform/broadcast_stream.h"
#include "platform/transfer/transfer_types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>

class BusyButton;

// The guided-capture overview of the medias step over the stored draft's capture steps:
// "Initiate" while nothing is under way, the upload error panel, the stalled-upload panel,
// the progress of running uploads, and the completion panel.
class CaptureOverview : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool uploadError = false; // a step in error holds a media in error
        bool uploading = false;   // a step is uploading
        bool allDone = true;      // every step is done (also without steps)
        bool stalled = false;     // uploading, and no media is
        static State of(const QList<OrderWizardDataStep> &steps);
        bool showsInitiate() const { return !allDone && !uploading && !uploadError; }
        // Tells the views apart: equal signatures show the same panels.
        QString signature() const;
    };
    struct Fields {
        QList<OrderWizardDataStep> steps;
        qorb::BroadcastStream<qorb::TransferUpdate> *uploads = nullptr;
        std::function<void()> onInitiate;
        // Re-queues the failed uploads; the retry button stays disabled until it completes.
        std::function<QCoro::Task<void>()> onRetryFailed;
        bool retryRunning = false;
        std::function<void()> onResume;
        std::function<QCoro::Task<void>()> onContinue;
        // Window width for the progress row's connectors.
        int windowWidth = 1280;
    };

    explicit CaptureOverview(Fields fields, QWidget *parent = nullptr);

    const State &state() const { return _state; }
    // "step id:status,…" and "line media id:status,…" for the stalled-upload event.
    static QString stepStatuses(const QList<OrderWizardDataStep> &steps);
    static QString mediaStatuses(const QList<OrderWizardDataStep> &steps);

private:
    QWidget *_initiatePanel();
    QWidget *_errorPanel();
    QWidget *_stalledPanel();
    QWidget *_completionPanel();
    QWidget *_buildStepIndicator(int number, bool done, const QString &label);
    QWidget *_buildCompletedLottieIndicator(const QString &label);
    QWidget *_buildStepConnector(bool active);

    Fields _fields;
    State _state;
};
