#pragma once

#include "logic/uploads/process_files/execution_snapshot.h"
#include "model/sale_order_line_retake_info.h"
#include "platform/observable.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QVBoxLayout;
class UploadProgressView;
namespace qorb {
class WakeLock;
}

// The block of one order line in the retake wizard: a card per retake step with its
// rejected photos, their reasons and statuses ("Retake photos", "Retry uploads"), the
// line's rejected file slots, and the progress of the retake uploads. The display stays
// awake while a block lives.
class RetakeMediasWidget : public QWidget {
    Q_OBJECT
public:
    // `subject` tells this block's controls apart from another block's ("" with one block).
    explicit RetakeMediasWidget(SaleOrderLineRetakeInfo line, QString subject = {}, QWidget *parent = nullptr);
    ~RetakeMediasWidget() override;

    qint64 lineId() const { return _line.id; }
    // The line as the retake manager shows it now (the block's own copy when it has gone).
    SaleOrderLineRetakeInfo line() const;
    OrderProcessFileUploadSlots *fileSlots() const { return _slots; }

    // Whether the line gets a block: a step needs a retake or a file slot was rejected.
    static bool needsBlock(const SaleOrderLineRetakeInfo &line);
    // Every item of the step is done (and it has one).
    static bool photoComplete(const OrderWizardDataStep &step);
    // Reasons, additional information and status of an item, one per line.
    static QString mediaText(const OrderWizardDataStepMedia &media);

    void rebuild();

private:
    // A step's card and what it showed when built.
    struct StepCard {
        QPointer<QWidget> widget;
        QString look;
    };

    QWidget *_card(const OrderWizardDataStep &step);
    // Everything a step's card shows; equal looks keep the card.
    QString _look(const OrderWizardDataStep &step) const;
    // A card outlives reads that show it the same: its buttons act on the step as the lines
    // have it now, `step` when they no longer hold it.
    OrderWizardDataStep _currentStep(const OrderWizardDataStep &step) const;
    static QCoro::Task<void> _retakePhotos(QPointer<RetakeMediasWidget> self, OrderWizardDataStep step);
    static QCoro::Task<void> _retryUploads(QPointer<RetakeMediasWidget> self, OrderWizardDataStep step);
    static QCoro::Task<bool> _selectRejectedFile(QPointer<RetakeMediasWidget> self, qint64 lineId, ExecutionSlot slot,
                                                 QStringList allowedExtensions);
    QString _named(const QString &label, const QString &what) const;

    SaleOrderLineRetakeInfo _line;
    QString _subject;
    std::unique_ptr<qorb::WakeLock> _wakeLock;
    qorb::Subscription _completionSubscription;
    QVBoxLayout *_cards;
    QPointer<QWidget> _cardsContent;
    QMap<qint64, StepCard> _stepCards;
    QPointer<OrderProcessFileUploadSlots> _slots;
    QPointer<UploadProgressView> _progress;
    bool _retrying = false;
};
