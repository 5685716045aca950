#pragma once

#include "ui/forms/form.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

class FitLabel;
class QLabel;
class QPushButton;

// A picture chosen from a file, held as the standard base64 text of the file's bytes (null
// while none). A box 150 high shows the picture (the placeholder while empty) with an
// upload button in its middle; the border turns red and the error shows at the bottom
// right while the field has an error. Files over 25 MiB or that are no JPEG or PNG
// picture are refused with a message under the box, and the value stays as it was.
class PictureField : public FormField {
    Q_OBJECT
public:
    static constexpr qint64 maxFileBytes = 25LL * 1024 * 1024;

    PictureField(Form *form, const QString &name, const QString &label, const QString &help, QWidget *parent = nullptr);

    QPushButton *uploadButton() const { return _upload; }
    // Why the last chosen file was refused; empty after a good choice.
    QString refusal() const;
    bool showsError() const { return _hasError; }

    // Opens the file dialog (jpg, jpeg, png) and takes the one chosen file; a cancelled
    // dialog changes nothing. Completes when done.
    QCoro::Task<void> pickFileAndProcess();

    struct Loaded {
        QByteArray bytes;
        QString refusal; // empty when the bytes are a picture
    };
    // Reads a chosen file: its bytes when it is a JPEG or PNG picture of at most 25 MiB.
    static Loaded load(const QString &path);

protected:
    void showValue(const QVariant &value) override;
    void errorChanged(const std::optional<QString> &error) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _setRefusal(const QString &text);
    void _placeOverlays();

    QWidget *_box;
    QImage _picture;
    QPushButton *_upload;
    QLabel *_boxError;
    QLabel *_refusal;
    bool _hasError = false;
};
