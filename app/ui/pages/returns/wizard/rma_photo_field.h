#pragma once

// One photo of the return wizard: a tile holding the photo as base64 text in the form,
// filled from a file (passed through the photo normaliser) or from the camera page.

#include "qorb_camera/src/view/qorb_camera.h"
#include "ui/forms/form.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QLabel;
class QPushButton;

class FormBuilderRmaPhoto : public FormField {
    Q_OBJECT
public:
    FormBuilderRmaPhoto(Form *form, const QString &name, const QString &overlayAsset, const QString &label,
                        const QString &description, QWidget *parent = nullptr);

    // Chooses one file, normalises it and stores it; refusals show under the tile.
    QCoro::Task<void> pickFileAndProcess();
    // Opens the camera page on the navigator holding the tile.
    bool openCamera();
    // The camera component's settings for this tile; `onPhoto` receives the confirmed file.
    qorb::camera::QorbCameraOptions cameraOptions(std::function<QCoro::Task<void>(QString)> onPhoto) const;

    QString message() const;
    QPushButton *fileButton() const { return _fileButton; }
    QPushButton *cameraButton() const { return _cameraButton; }

protected:
    void showValue(const QVariant &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<void> _pick(QPointer<FormBuilderRmaPhoto> self);
    static QCoro::Task<void> _takeCameraPhoto(QPointer<FormBuilderRmaPhoto> self, QPointer<QWidget> page, QString file);
    void _setMessage(const QString &text);

    QString _overlayAsset;
    QString _label;
    QString _description;
    QWidget *_tile;
    QWidget *_actions;
    QLabel *_message;
    QLabel *_tileError = nullptr;
    QPushButton *_fileButton;
    QPushButton *_cameraButton;
};
