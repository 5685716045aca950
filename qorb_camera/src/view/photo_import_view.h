#pragma once

#include "platform/observable.h"
#include "qorb_camera/src/model/photo_step.h"
#include "qorb_camera/src/repository/photo_drop_adapter.h"
#include "qorb_camera/src/view/import_layout.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace qorb::camera {

class DesktopDropTarget;
class LiveRegion;
class PhotoImportProvider;

// The import screen: guidance for the current step, the viewport that takes dropped files,
// and the actions with the failure and an announced status. Follows its provider.
class PhotoImportView : public QWidget {
    Q_OBJECT
public:
    PhotoImportView(std::shared_ptr<PhotoImportProvider> provider, ImportPresentation presentation,
                    QWidget *parent = nullptr);
    ~PhotoImportView() override;

    void setProvider(std::shared_ptr<PhotoImportProvider> provider);
    void setPresentation(ImportPresentation presentation);
    // Shows the provider's current values.
    void refresh();

    const ImportLayout &importLayout() const { return _layout; }
    // The status announcement for the provider's state.
    static QString statusText(const PhotoImportProvider &provider, const ImportPresentation &presentation);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _rebuildBand();
    void _select();
    void _confirm();
    void _drop(QList<DropItem> items);

    std::shared_ptr<PhotoImportProvider> _provider;
    Subscription _subscription;
    ImportPresentation _presentation;
    ImportLayout _layout;
    QPointer<QWidget> _band;
    QLabel *_title = nullptr;
    QLabel *_description = nullptr;
    LiveRegion *_stepAnnouncer = nullptr;
    DesktopDropTarget *_dropTarget = nullptr;
    LiveRegion *_status = nullptr;
    QLabel *_failure = nullptr;
    QPushButton *_selectButton = nullptr;
    QPushButton *_confirmButton = nullptr;
    bool _wasProcessing = false;
    // The focus was on the actions when the work began: it goes to the next action after it.
    bool _refocus = false;
};

} // namespace qorb::camera
