/*
 * Lets the user attach a picture to a form field: a chosen file is checked, turned into base64
 * text and stored as the form's value, and the box draws the value the field is told to show. The
 * path runs from the upload button through pickFileAndProcess and load to Form::setValue, while
 * showValue does the drawing side. Value and error arrive separately, so the last picture and the
 * error flag are both kept and handed to the box together when either changes. The button and
 * error label lie on the box without a layout, so their positions are computed by hand.
 */
#include "ui/pages/order_wizard/steps/extras/picture_field.h"

#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/file_picker.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"

#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPictureField, "qorb.wizard.extras.picture")

namespace {

// Paints a picture covering the whole box inside a 2 px border.
class PictureBox : public QWidget {
public:
    explicit PictureBox(QWidget *parent) : QWidget(parent) { setFixedHeight(150); }
    void set(const QImage &image, bool error)
    {
        _image = image;
        _error = error;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is scaled until it covers the inner area, then its middle part is cut out.
        // In a 400 x 150 box the inner area is 396 x 146; a 1000 x 1000 picture becomes 396 x 396,
        // and the offset (0, 125) cuts equal strips off top and bottom.
        const QRect inner = rect().adjusted(2, 2, -2, -2);
        if (!_image.isNull()) {
            const QImage scaled = _image.scaled(inner.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QPoint offset((scaled.width() - inner.width()) / 2, (scaled.height() - inner.height()) / 2);
            painter.drawImage(inner, scaled, QRect(offset, inner.size()));
        }
        // Drawn after the picture so that the border stays on top. The 2 px pen runs along a
        // rectangle inset by 1, which fills exactly the 2 px left free around the picture.
        painter.setPen(QPen(_error ? AppTheme::tokens().error : QColor(Qt::white), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    QImage _image;
    bool _error = false;
};

} // namespace

PictureField::PictureField(Form *form, const QString &name, const QString &label, const QString &help, QWidget *parent)
    : FormField(form, name, QVariant(), parent)
{
    setShowsOwnError(true);
    auto *column = new QWidget(this);
    column->setObjectName(name + QStringLiteral("_input"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *title = new FitLabel(label, column);
    title->setObjectName(name + QStringLiteral("_title"));
    title->setFit(1, 10, 13);
    layout->addWidget(title);

    _box = new PictureBox(column);
    _box->setObjectName(name + QStringLiteral("_box"));
    _box->installEventFilter(this);
    QString plain = label;
    // The required mark is four characters long with its space, so "Logo (*)" gives a button that
    // reads "Upload Logo".
    if (plain.endsWith(QStringLiteral(" (*)")))
        plain.chop(4);
    _upload = new QPushButton(qorb::tr(QStringLiteral("Upload {name}"), {{QStringLiteral("name"), plain}}), _box);
    _upload->setObjectName(name + QStringLiteral("_upload"));
    _upload->setAccessibleName(_upload->text());
    AppTheme::setRole(_upload, "secondary");
    connect(_upload, &QPushButton::clicked, this,
            [this] { qorb::runDetached(pickFileAndProcess(), QStringLiteral("picture choice")); });
    _boxError = new QLabel(_box);
    _boxError->setObjectName(name + QStringLiteral("_boxError"));
    AppTheme::setRole(_boxError, "fieldError");
    _boxError->hide();
    layout->addWidget(_box);

    if (!help.isEmpty()) {
        auto *helpText = new FitLabel(help, column);
        helpText->setObjectName(name + QStringLiteral("_helpText"));
        helpText->setFit(2, 10, 12);
        layout->addWidget(helpText);
    }
    _refusal = new QLabel(column);
    _refusal->setObjectName(name + QStringLiteral("_refusal"));
    _refusal->setWordWrap(true);
    AppTheme::setRole(_refusal, "error");
    _refusal->hide();
    layout->addWidget(_refusal);

    setControl(column);
    // The column itself takes no input, so focus given to it goes on to the upload button.
    column->setFocusProxy(_upload);
}

QString PictureField::refusal() const
{
    return _refusal->text();
}

PictureField::Loaded PictureField::load(const QString &path)
{
    const QFileInfo info(path);
    // Turns away a large file by its reported size, before a byte of it is read.
    if (info.size() > maxFileBytes)
        return {{}, qorb::tr(QStringLiteral("The file is larger than 25 MiB. Please choose a smaller picture."))};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, qorb::tr(QStringLiteral("The file could not be read."))};
    // Asks for one byte more than allowed: getting it proves that the file is too large even if
    // the size reported above was smaller, and memory use stays bounded.
    QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return {{}, qorb::tr(QStringLiteral("The file is larger than 25 MiB. Please choose a smaller picture."))};
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // The buffer has no file name, so the format comes from the content and a wrong extension does
    // not matter. The picture is also decoded once, which refuses a file with a good header but
    // unreadable data; the result is dropped and the original bytes are returned.
    const QByteArray format = reader.format();
    if ((format != "png" && format != "jpeg") || reader.read().isNull())
        return {{}, qorb::tr(QStringLiteral("The file is not a JPEG or PNG picture."))};
    return {bytes, {}};
}

QCoro::Task<void> PictureField::pickFileAndProcess()
{
    // The field can be destroyed while the dialog is open, so this pointer is checked after the
    // wait before a member is touched.
    QPointer<PictureField> self(this);
    QStringList paths;
    try {
        qorb::FilePickRequest request;
        request.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
        paths = co_await qorb::FilePicker::open(request);
    } catch (const std::exception &e) {
        qCWarning(lcPictureField) << "file dialog failed:" << e.what();
        if (self)
            _setRefusal(qorb::tr(QStringLiteral("The file dialog could not be opened.")));
        co_return;
    }
    // Leaves before the refusal text or the value is touched, so an earlier message stays too.
    if (!self || paths.size() != 1)
        co_return;
    const Loaded loaded = load(paths.first());
    if (!loaded.refusal.isEmpty()) {
        qCInfo(lcPictureField) << "picture refused";
        _setRefusal(loaded.refusal);
        co_return;
    }
    // Clears the message of an earlier refused file, since this one passed.
    _setRefusal({});
    const QString text = QString::fromLatin1(loaded.bytes.toBase64());
    if (Form *f = form())
        f->setValue(name(), text);
}

void PictureField::_setRefusal(const QString &text)
{
    _refusal->setText(text);
    _refusal->setVisible(!text.isEmpty());
    // Repeats the message on the button, so that assistive tools give it where the user can try
    // again.
    _upload->setAccessibleDescription(text);
}

void PictureField::showValue(const QVariant &value)
{
    // Invalid, null and empty values all end as nullopt below, which selects the generic picture.
    const QString text = value.isNull() || !value.isValid() ? QString() : value.toString();
    _picture = ImageUtils::getImageOrGeneric(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    // The cast holds because the constructor creates _box as a PictureBox and nothing replaces it.
    static_cast<PictureBox *>(_box)->set(_picture, _hasError);
}

void PictureField::errorChanged(const std::optional<QString> &error)
{
    // Kept for showValue, which has to redraw the border without being told the error.
    _hasError = error.has_value();
    _boxError->setText(error.value_or(QString()));
    _boxError->setVisible(_hasError);
    static_cast<PictureBox *>(_box)->set(_picture, _hasError);
    // The new text changes the label's size, so its distance from the right and bottom edges must
    // be worked out again.
    _placeOverlays();
}

bool PictureField::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches the resize; the event still goes on to the base class and the box.
    if (watched == _box && event->type() == QEvent::Resize)
        _placeOverlays();
    return FormField::eventFilter(watched, event);
}

void PictureField::_placeOverlays()
{
    _upload->adjustSize();
    // A 120 x 40 button in a 400 x 150 box lands at (140, 55).
    _upload->move((_box->width() - _upload->width()) / 2, (_box->height() - _upload->height()) / 2);
    _boxError->adjustSize();
    _boxError->move(_box->width() - _boxError->width() - 8, _box->height() - _boxError->height() - 6);
}
