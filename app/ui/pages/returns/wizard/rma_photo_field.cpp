/*
 * Puts one photo into a form field as base64 text, taken either from a picked file or from a
 * camera page. Both routes are static coroutines that hold the field through a QPointer, because
 * the wizard can close while they wait. They end in the form's setValue under the field's name,
 * and showValue turns a value into the picture on the tile. The tile has no layout of its own, so
 * an event filter on the field places the action buttons and the validation error whenever the
 * tile is resized.
 */
#include "ui/pages/returns/wizard/rma_photo_field.h"

#include "logic/utils/image_utils.h"
#include "platform/file_picker.h"
#include "platform/translations.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

// The category is defined in rma_steps.cpp, so both sources log under one name and this one needs
// that definition to link.
Q_DECLARE_LOGGING_CATEGORY(lcRmaSteps)

using namespace qorb::camera;

namespace {

// The tile: photo or guide image, label band on top, the two actions at the bottom right.
class PhotoTile : public QWidget {
public:
    PhotoTile(QString overlay, QString label, QWidget *parent)
        : QWidget(parent), _overlay(std::move(overlay)), _label(std::move(label))
    {
        // Two rows of tiles, their actions and the navigation bar fit a 1280×720 window.
        setFixedSize(kSide, kSide);
    }
    static constexpr int kSide = 180;
    // Empty text gives a null image, which paintEvent reads as "no photo yet". update() only
    // schedules the repaint.
    void setPhoto(const QString &base64)
    {
        _photo = base64.isEmpty() ? QImage() : ImageUtils::getImageOrGeneric(base64);
        update();
    }

protected:
    // Paints in layers: picture first, then the label band, then the border, so the later ones
    // stay visible over a photo that fills the tile.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect all = rect();
        const QRect below = all.adjusted(0, 30, 0, 0);
        QImage image = _photo;
        // A photo covers the whole tile and shows through the band; the guide image starts below
        // the band, in 180×150, so that its top is not covered.
        QRect target = all;
        if (image.isNull()) {
            image = QImage(_overlay);
            if (image.isNull())
                image = ImageUtils::placeholder();
            target = below;
        }
        // Scales until the target is covered, then cuts the excess evenly from both sides. A
        // 400×300 photo becomes 240×180 for the 180×180 tile, and the source rectangle starts at x
        // = 30, y = 0.
        const QImage cover = image.scaled(target.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(target, cover,
                    QRect((cover.width() - target.width()) / 2, (cover.height() - target.height()) / 2, target.width(),
                          target.height()));
        p.fillRect(QRect(0, 0, width(), 30), QColor(0, 0, 0, 102));
        p.setPen(Qt::white);
        p.setFont(AppTheme::font(14, QFont::Bold));
        p.drawText(QRect(0, 0, width(), 30), Qt::AlignCenter, _label);
        // Asks _photo, not image: by now image holds the guide or the placeholder when there is no
        // photo, and the error colour marks exactly that case.
        p.setPen(QPen(_photo.isNull() ? AppTheme::tokens().error : AppTheme::tokens().divider, 1));
        // A one pixel pen draws the right and bottom edges just outside the given rectangle;
        // without the -1 they would fall outside the widget.
        p.drawRect(all.adjusted(0, 0, -1, -1));
    }

private:
    QString _overlay;
    QString _label;
    QImage _photo;
};

// The button shows a glyph and no words, so the name goes to both the screen reader and the
// tooltip.
QPushButton *actionButton(char32_t icon, const QString &fallback, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(AppTheme::iconText(icon, fallback), parent);
    button->setFont(AppTheme::iconFont(24));
    button->setFixedSize(40, 40);
    // Lets Enter press the focused button as Space does.
    button->setAutoDefault(true);
    button->setAccessibleName(name);
    button->setToolTip(name);
    // The border is removed here, so the focus rule is what shows keyboard users where they are.
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;color:%1;}"
                                         "QPushButton:focus{border:1px solid white;}")
                              .arg(AppTheme::tokens().brand.name()));
    return button;
}

// The path is taken by value so that the coroutine owns it. A file that can't be opened throws,
// and the exception reaches the caller at its co_await.
QCoro::Task<QByteArray> readWhole(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    co_return file.readAll();
}

} // namespace

FormBuilderRmaPhoto::FormBuilderRmaPhoto(Form *form, const QString &name, const QString &overlayAsset,
                                         const QString &label, const QString &description, QWidget *parent)
    : FormField(form, name, {}, parent), _overlayAsset(overlayAsset), _label(label), _description(description)
{
    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Every photo is required: the band says so as required fields' labels do.
    auto *tile = new PhotoTile(overlayAsset, label + QStringLiteral(" (*)"), holder);
    // Kept as a plain QWidget because PhotoTile is local to this source; showValue casts it back.
    _tile = tile;
    tile->setAccessibleDescription(description);
    tile->setToolTip(description);
    auto *actions = new QWidget(tile);
    // A rule without a selector reaches the child buttons too; their own style sheet makes them
    // transparent, so the shade is not laid on twice.
    actions->setStyleSheet(QStringLiteral("background: rgba(0,0,0,102);"));
    auto *a = new QVBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(0);
    _fileButton = actionButton(0xF093, QStringLiteral("⇪"), label + QStringLiteral(": ") + qorb::tr(QStringLiteral("Upload file")), actions);
    _cameraButton = actionButton(0xF030, QStringLiteral("◉"), label + QStringLiteral(": ") + qorb::tr(QStringLiteral("Camera")), actions);
    a->addWidget(_fileButton);
    a->addWidget(_cameraButton);
    // No layout sizes this box inside the tile, so it takes its size here: two 40×40 buttons make
    // 40×80, which eventFilter then reads.
    actions->adjustSize();
    // Qt holds back the resize event of a hidden widget until it is shown, so the filter still
    // receives the size set in the tile's constructor and places the overlays then.
    tile->installEventFilter(this);
    // The returned task is not kept; the coroutine runs on by itself.
    connect(_fileButton, &QPushButton::clicked, this, [this] { pickFileAndProcess(); });
    connect(_cameraButton, &QPushButton::clicked, this, [this] { openCamera(); });
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *what = new QLabel(description, holder);
    what->setObjectName(name + QStringLiteral("_description"));
    what->setWordWrap(true);
    AppTheme::setRole(what, "muted");
    _message = new QLabel(holder);
    _message->setWordWrap(true);
    _message->setObjectName(name + QStringLiteral("_message"));
    AppTheme::setRole(_message, "fieldError");
    _message->hide();
    texts->addWidget(what);
    texts->addWidget(_message);
    texts->addStretch(1);
    row->addWidget(tile, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    setControl(holder);
    setValidators({FormValidators::required()});
    setRequired(true);
    _actions = actions;
    // The validation error shows inside the tile, at its bottom left.
    if (auto *error = findChild<QLabel *>(name + QStringLiteral("_error"), Qt::FindDirectChildrenOnly)) {
        _tileError = error;
        // Inside the tile nothing lays the label out, so eventFilter has to give it its geometry.
        error->setParent(tile);
        error->setFont(AppTheme::font(11));
        error->setStyleSheet(QStringLiteral("font-size:11px;"));
        // Room for two lines, measured after the font is set. A line spacing of 14 gives 30, and
        // eventFilter takes this maximum as the label's actual height.
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2 + 2);
        error->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
    // Brings the tile and its accessible name in line with the value the field starts with. Needs
    // _tile and its children in place, so it comes last.
    showValue(value());
}

void FormBuilderRmaPhoto::showValue(const QVariant &value)
{
    const QString photo = value.toString();
    // Holds because the constructor stores nothing but a PhotoTile in _tile.
    static_cast<PhotoTile *>(_tile)->setPhoto(photo);
    // Whether the tile holds a photo is otherwise only seen.
    _tile->setAccessibleName(ViewKit::captioned(
        _label, photo.isEmpty() ? qorb::tr(QStringLiteral("no photo")) : qorb::tr(QStringLiteral("photo chosen"))));
}

bool FormBuilderRmaPhoto::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the actions in the tile's bottom right corner.
    if (watched == _tile && event->type() == QEvent::Resize) {
        // With the 180 tile and the 40×80 box this is (140, 100).
        _actions->move(_tile->width() - _actions->width(), _tile->height() - _actions->height());
        if (_tileError) {
            const int height = _tileError->maximumHeight();
            // 180 - 5 - 47 leaves a width of 128, so the text ends at 133, 7 pixels before the
            // buttons at 140.
            _tileError->setGeometry(5, _tile->height() - 5 - height, _tile->width() - 5 - 47, height);
        }
    }
    // The event is passed on, not consumed, so the tile still handles its own resize.
    return FormField::eventFilter(watched, event);
}

// Looks at the text as well as at visibility, because isVisible() is also false while the page
// around the label is hidden.
QString FormBuilderRmaPhoto::message() const
{
    return _message->isVisible() || !_message->text().isEmpty() ? _message->text() : QString();
}

void FormBuilderRmaPhoto::_setMessage(const QString &text)
{
    _message->setText(text);
    _message->setVisible(!text.isEmpty());
}

QCoro::Task<void> FormBuilderRmaPhoto::pickFileAndProcess()
{
    return _pick(this);
}

// Picks, normalises, reads and stores, in that order. After each wait the field may be gone, so
// self is tested before it is used; a failure on the way leaves the form's value as it was.
QCoro::Task<void> FormBuilderRmaPhoto::_pick(QPointer<FormBuilderRmaPhoto> self)
{
    qorb::FilePickRequest request;
    request.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    QStringList files;
    try {
        files = co_await qorb::FilePicker::open(request);
    } catch (const std::exception &e) {
        if (self)
            self->_setMessage(QString::fromUtf8(e.what()));
        co_return;
    }
    // No file, or more than one, changes nothing: the earlier photo and message stay.
    if (!self || files.size() != 1)
        co_return;
    const QString path = files.first();
    PhotoImportNormalizer normalizer(DefaultImportResourcePolicy, QDir::tempPath());
    QString jpeg;
    try {
        jpeg = co_await normalizer.normalize(path);
    } catch (const PhotoImportException &e) {
        if (self)
            self->_setMessage(importFailureMessage(e.kind()));
        co_return;
    }
    QByteArray bytes;
    QString failure;
    try {
        // self is not tested before this step: the normalised copy exists by now and has to be
        // removed even if the field is gone.
        bytes = co_await readWhole(jpeg);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Runs whether or not the read succeeded, and before the returns below, so that no path leaves
    // the temporary file behind.
    QFile::remove(jpeg);
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The read error's own text serves just as a flag; the user sees the general import
        // message.
        self->_setMessage(importFailureMessage(ImportFailure::sourceUnavailable));
        co_return;
    }
    // A refusal from an earlier attempt must not stay under a photo that was accepted.
    self->_setMessage({});
    if (self->form())
        self->form()->setValue(self->name(), QString::fromLatin1(bytes.toBase64()));
    qCDebug(lcRmaSteps).noquote() << "Fichero subido filePath = " + path + QLatin1Char(' ');
}

// Describes a session of one manual step, showing the same guide image as the empty tile.
QorbCameraOptions FormBuilderRmaPhoto::cameraOptions(std::function<QCoro::Task<void>(QString)> onPhoto) const
{
    QorbCameraOptions options;
    PhotoStep step;
    step.id = -1;
    step.title = _label;
    step.description = _description;
    step.overlay = _overlayAsset;
    options.steps = {step};
    options.mode = CameraMode::manual;
    options.resolutionPreset = CameraResolutionPreset::max;
    // The component reports four values; just the file is handed on, and the callback's task is
    // returned so that the component can wait for it.
    options.onPhotoTaken = [onPhoto](QString file, int, qint64, bool) { return onPhoto(std::move(file)); };
    // Nothing is left to do at the end, since the single photo was already delivered through
    // onPhotoTaken.
    options.onStepsComplete = []() -> QCoro::Task<void> { co_return; };
    options.onCameraError = [](CameraError) {};
    options.inclinationText = qorb::tr(QStringLiteral("Please, fix the inclination!"));
    options.importPresentation = ImportPresentation{};
    options.orientationText =
        qorb::tr(QStringLiteral("Rotate upright so the reference image guides your best photo."));
    options.cancelLabel = qorb::tr(QStringLiteral("Cancel"));
    options.postureUnavailableText =
        qorb::tr(QStringLiteral("Unable to check orientation. Please try again or cancel."));
    return options;
}

// Returns false, with no page created, when the tile is not inside a navigator.
bool FormBuilderRmaPhoto::openCamera()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return false;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("rmaCameraPage"));
    // The photo callback may run after the wizard or the camera page is gone, so it holds both
    // weakly.
    QPointer<FormBuilderRmaPhoto> self(this);
    QPointer<QWidget> pagePointer(page);
    auto *camera = new QorbCamera(cameraOptions([self, pagePointer](QString file) {
                                      return _takeCameraPhoto(self, pagePointer, std::move(file));
                                  }),
                                  page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(camera);
    // The navigator's back bar is the way out without a photo.
    navigator->push(page, QStringLiteral("rma_camera"));
    return true;
}

// Closes the camera page first, then reads the file. Popping may destroy the page and the camera
// that called this, so the function is static and works on its own copies of the arguments.
QCoro::Task<void> FormBuilderRmaPhoto::_takeCameraPhoto(QPointer<FormBuilderRmaPhoto> self, QPointer<QWidget> page,
                                                       QString file)
{
    if (page) {
        // Pops only while the camera page is on top. If the user has already gone back, another
        // pop would close the page beneath it.
        if (Navigator *navigator = Navigator::of(page); navigator && navigator->currentPage() == page)
            navigator->pop();
    }
    QByteArray bytes;
    try {
        bytes = co_await readWhole(file);
    } catch (const std::exception &e) {
        qCCritical(lcRmaSteps).noquote() << "Error al leer la foto: " + QString::fromUtf8(e.what());
        // The form keeps the photo it had before.
        co_return;
    }
    if (!self || !self->form())
        co_return;
    self->form()->setValue(self->name(), QString::fromLatin1(bytes.toBase64()));
    qCDebug(lcRmaSteps) << "Camera photo stored for" << self->name() << bytes.size() << "bytes";
}
