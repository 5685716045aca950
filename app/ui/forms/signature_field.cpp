/*
 * Lets the user draw a signature with the mouse or the keyboard and stores it in the form as a
 * base64 PNG. The pad keeps strokes as lists of points and emits changed() when they change; the
 * field answers by enabling the clear button and hiding the placeholder. Drawing alone leaves the
 * form's value as it was: saving writes it, and clearing removes it at once. Screen and export
 * share _drawStrokes(), but the export is cut to the strokes and carries no border, placeholder or
 * error. The field sizes the pad from the outermost window and follows its resizes.
 */
#include "ui/forms/signature_field.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSignature, "qorb.ui.signature")

namespace {
constexpr qreal kRadius = 10;
// Space kept around the outermost points in the exported image, since half the pen's width lies
// outside them.
constexpr int kMargin = 2;
constexpr qreal kKeyStep = 4;
const QColor kBorder(0x9E, 0x9E, 0x9E);
const QColor kErrorRed(0xD3, 0x2F, 0x2F);
constexpr char32_t kClearIcon = 0xF00D;
constexpr char32_t kSaveIcon = 0xF0C7;

// The outermost window: a dialog's pad follows the program's window, not the dialog.
QWidget *outerWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    // window() stops at a dialog; going on through the dialog's parent reaches the window without
    // a parent.
    while (window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}
} // namespace

// ---- pad ----

SignaturePad::SignaturePad(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signaturePad"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void SignaturePad::setPen(const QColor &color, qreal width)
{
    _penColor = color;
    _penWidth = width;
    update();
}

void SignaturePad::setBackground(const QColor &color)
{
    _background = color;
    update();
}

void SignaturePad::setPlaceholderVisible(bool visible)
{
    _placeholderVisible = visible;
    update();
}

void SignaturePad::setErrorText(const QString &text)
{
    _error = text;
    update();
}

bool SignaturePad::isEmpty() const
{
    for (const auto &stroke : _strokes) {
        if (!stroke.isEmpty())
            return false;
    }
    return true;
}

void SignaturePad::addStroke(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return;
    _strokes << points;
    update();
    emit changed();
}

void SignaturePad::clear()
{
    _strokes.clear();
    // Lifts the keyboard's pen too, so the next arrow key moves the cursor without drawing.
    _penDown = false;
    update();
    emit changed();
}

void SignaturePad::_addPoint(const QPointF &point, bool newStroke)
{
    // A drag can go on after clear() has removed its stroke; last() needs a list that is not
    // empty.
    if (newStroke || _strokes.isEmpty())
        _strokes.append(QList<QPointF>());
    _strokes.last().append(point);
    update();
    emit changed();
}

void SignaturePad::_drawStrokes(QPainter &p) const
{
    QPen pen(_penColor, _penWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const auto &stroke : _strokes) {
        if (stroke.size() == 1) {
            // A tap leaves a dot as wide as the pen.
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(_penColor);
            p.drawEllipse(stroke.first(), _penWidth / 2, _penWidth / 2);
            p.restore();
        } else if (stroke.size() > 1) {
            QPainterPath path(stroke.first());
            for (int i = 1; i < stroke.size(); ++i)
                path.lineTo(stroke[i]);
            p.drawPath(path);
        }
    }
}

std::optional<QByteArray> SignaturePad::toPng() const
{
    if (isEmpty())
        return std::nullopt;
    qreal left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const auto &stroke : _strokes) {
        for (const QPointF &point : stroke) {
            // The first point sets all four edges; starting from the zeros would stretch the image
            // to the pad's corner.
            left = first ? point.x() : std::min(left, point.x());
            right = first ? point.x() : std::max(right, point.x());
            top = first ? point.y() : std::min(top, point.y());
            bottom = first ? point.y() : std::max(bottom, point.y());
            first = false;
        }
    }
    // Points from (10, 20) to (50, 40) give an extent from (8, 18) to (52, 42), so an image of 44
    // by 24; a single tap gives 4 by 4.
    const QRectF extent = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-kMargin, -kMargin, kMargin, kMargin);
    QImage image(QSize(int(std::ceil(extent.width())), int(std::ceil(extent.height()))), QImage::Format_ARGB32);
    image.fill(_background);
    {
        // The painter has to end before the image is saved, hence the block.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-extent.topLeft());
        _drawStrokes(p);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

void SignaturePad::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves room for the outer half of the 2 wide error border.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(box, kRadius, kRadius);
    p.fillPath(clip, _background);
    p.save();
    // Hides what was dragged past the edge; those points stay in the strokes and toPng() includes
    // them.
    p.setClipPath(clip);
    _drawStrokes(p);
    if (_placeholderVisible && isEmpty()) {
        p.setPen(QColor(0x9E, 0x9E, 0x9E));
        p.setFont(AppTheme::font(16));
        p.drawText(box, Qt::AlignCenter, _placeholder);
    }
    if (!_error.isEmpty()) {
        p.setPen(kErrorRed);
        p.setFont(AppTheme::font(12));
        const QFontMetrics metrics(p.font());
        p.drawText(QPointF(16, height() - 8 - metrics.descent()), _error);
    }
    // An x below 0 marks a keyboard cursor not placed yet. The ring is filled while the pen is
    // down.
    if (hasFocus() && _cursor.x() >= 0) {
        p.setPen(QPen(AppTheme::tokens().brand, 1));
        p.setBrush(_penDown ? AppTheme::tokens().brand : Qt::transparent);
        p.drawEllipse(_cursor, 4, 4);
    }
    // Ends the clip, which would cut off the outer half of the border.
    p.restore();
    const bool error = !_error.isEmpty();
    p.setPen(QPen(error ? kErrorRed : kBorder, error ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::tokens().brand, 1, Qt::DashLine));
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), kRadius - 3, kRadius - 3);
    }
}

void SignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    _addPoint(event->position(), true);
}

void SignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        _addPoint(event->position(), false);
}

void SignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}

void SignaturePad::keyPressEvent(QKeyEvent *event)
{
    // The first key places the cursor, at (100, 100) in a pad of 400 by 200.
    if (_cursor.x() < 0)
        _cursor = QPointF(width() / 4.0, height() / 2.0);
    QPointF step;
    switch (event->key()) {
    case Qt::Key_Space:
        _penDown = !_penDown;
        // Putting the pen down starts a stroke with a point, so Space pressed twice leaves a dot.
        if (_penDown)
            _addPoint(_cursor, true);
        update();
        return;
    case Qt::Key_Left: step = {-kKeyStep, 0}; break;
    case Qt::Key_Right: step = {kKeyStep, 0}; break;
    case Qt::Key_Up: step = {0, -kKeyStep}; break;
    case Qt::Key_Down: step = {0, kKeyStep}; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Stops 2 short of the edges: Left from x = 3 gives -1, held at 2. That also keeps x from
    // falling below 0, which would count as not placed.
    _cursor = QPointF(std::clamp(_cursor.x() + step.x(), 2.0, width() - 2.0),
                      std::clamp(_cursor.y() + step.y(), 2.0, height() - 2.0));
    if (_penDown)
        _addPoint(_cursor, false);
    update();
}

void SignaturePad::focusOutEvent(QFocusEvent *event)
{
    // Coming back, arrow keys move without drawing until Space is pressed again.
    _penDown = false;
    QWidget::focusOutEvent(event);
    update();
}

// ---- field ----

FormBuilderSign::FormBuilderSign(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : FormField(form, name, initial, parent)
{
    setShowsOwnError(true);
    auto *control = new QWidget(this);
    control->setObjectName(name + QStringLiteral("_input"));
    auto *layout = new QVBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    _pad = new SignaturePad(control);
    _pad->setPen(Qt::black, 2);
    _pad->setBackground(QColor(0xF5, 0xF5, 0xF5));
    _pad->setPlaceholder(qorb::tr(QStringLiteral("Sign here")));
    _pad->setAccessibleName(qorb::tr(QStringLiteral("Sign here")));
    _pad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(_pad);
    connect(_pad, &SignaturePad::changed, this, &FormBuilderSign::_onSignatureChanged);

    auto *row = new QHBoxLayout;
    _clean = new QPushButton(qorb::tr(QStringLiteral("Clean")), control);
    _clean->setObjectName(name + QStringLiteral("_clean"));
    _clean->setAccessibleName(_clean->text());
    _clean->setIcon(AppTheme::glyphIcon(kClearIcon, kErrorRed, AppTheme::tokens().disabled));
    _clean->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; } QPushButton:disabled { color: #BDBDBD; }"));
    _clean->setEnabled(false);
    connect(_clean, &QPushButton::clicked, this, &FormBuilderSign::_handleClear);
    _save = new QPushButton(qorb::tr(QStringLiteral("Save sign")), control);
    _save->setObjectName(name + QStringLiteral("_save"));
    _save->setAccessibleName(_save->text());
    _save->setIcon(AppTheme::glyphIcon(kSaveIcon, QColor(0x19, 0x76, 0xD2), AppTheme::tokens().disabled));
    _save->setStyleSheet(QStringLiteral("QPushButton { color: #1976D2; }"));
    connect(_save, &QPushButton::clicked, this, &FormBuilderSign::_handleSave);
    row->addWidget(_clean);
    row->addStretch();
    row->addWidget(_save);
    layout->addLayout(row);
    control->setFocusProxy(_pad);
    setControl(control);
    // A first size only: the field may not be in its final window yet, so showEvent() does this
    // again.
    _applySize();
}

FormBuilderSign::~FormBuilderSign() = default;

QSize FormBuilderSign::padSize(const QSize &window)
{
    // A window of 1000 by 800 gives 968 by 200; one of 220 by 400 gives 200 by 150, as 188 and 100
    // are raised to the lower limits.
    return {std::max(200, window.width() - 32), std::clamp(window.height() / 4, 150, 300)};
}

void FormBuilderSign::_applySize()
{
    const QSize size = padSize(outerWindow(this)->size());
    _pad->setMaximumWidth(size.width());
    // padSize() gives at least 200, so the layout may narrow the pad to 200 but no further.
    _pad->setMinimumWidth(std::min(200, size.width()));
    _pad->setFixedHeight(size.height());
}

void FormBuilderSign::showEvent(QShowEvent *event)
{
    FormField::showEvent(event);
    // Looked up at each show, as the field may have moved to another window; removing first keeps
    // the filter installed once.
    QWidget *window = outerWindow(this);
    window->removeEventFilter(this);
    window->installEventFilter(this);
    _applySize();
}

bool FormBuilderSign::eventFilter(QObject *watched, QEvent *event)
{
    // Ignores the resizes of other objects, a former window included.
    if (event->type() == QEvent::Resize && watched == outerWindow(this))
        _applySize();
    return FormField::eventFilter(watched, event);
}

void FormBuilderSign::errorChanged(const std::optional<QString> &error)
{
    _pad->setErrorText(error.value_or(QString()));
}

void FormBuilderSign::_onSignatureChanged()
{
    // Points after the first change nothing here, and the changed() sent by clear() finds an empty
    // pad, so _handleClear() has to undo these steps itself.
    if (!_pad->isEmpty() && !_hasDrawing) {
        _hasDrawing = true;
        _clean->setEnabled(true);
        _pad->setPlaceholderVisible(false);
    }
}

std::optional<QString> FormBuilderSign::signatureAsBase64() const
{
    if (_pad->isEmpty())
        return std::nullopt;
    const auto png = _pad->toPng();
    if (!png) {
        qCDebug(lcSignature) << "Error converting signature to base64: the PNG export failed";
        return std::nullopt;
    }
    return QString::fromLatin1(png->toBase64());
}

void FormBuilderSign::_handleSave()
{
    const auto signature = signatureAsBase64();
    // An empty pad or a failed export stores no value, so a signature saved before is dropped.
    if (form())
        form()->setValue(name(), signature ? QVariant(*signature) : QVariant());
    // An error shown before goes once the saved signature passes.
    if (!errorText().isEmpty())
        validate();
}

void FormBuilderSign::_handleClear()
{
    _pad->clear();
    // Without this the next stroke would not enable the button or hide the placeholder again.
    _hasDrawing = false;
    _clean->setEnabled(false);
    _pad->setPlaceholderVisible(true);
    if (form())
        form()->setValue(name(), QVariant());
}

namespace FormBuilderSignValidators {

FormValidator required()
{
    return [](const QVariant &value) -> std::optional<QString> {
        const QString text = value.isValid() ? value.toString() : QString();
        if (text.isEmpty())
            return qorb::tr(QStringLiteral("You need to sign"));
        // Strict decoding fails on a character outside the base64 alphabet instead of skipping it.
        // What the bytes hold is not looked at, so "QUJD" passes although it is no image.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return qorb::tr(QStringLiteral("Invalid sign"));
        return std::nullopt;
    };
}

} // namespace FormBuilderSignValidators
