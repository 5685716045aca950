#pragma once

// Usage:
//   auto *sign = new FormBuilderSign(form, QStringLiteral("signature"), QString(), this);
//   sign->setValidators({FormBuilderSignValidators::required()});
//   ...
//   if (form->saveAndValidate()) send(form->savedValues().value("signature").toString());
// A hand-drawn signature as a form field. Drawing alone changes nothing: "Save sign"
// stores the drawing as the base64 text of a PNG (none for an empty pad), "Clean" wipes
// the pad and leaves no value. The pad is drawn with the mouse, or with the keyboard:
// Space lifts or lowers the pen at a cursor that the arrow keys move.

#include "ui/forms/form.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <optional>

class QPushButton;

// The drawing surface: strokes as lists of points, exported as a PNG cut to their extent.
class SignaturePad : public QWidget {
    Q_OBJECT
public:
    explicit SignaturePad(QWidget *parent = nullptr);

    void setPen(const QColor &color, qreal width);
    void setBackground(const QColor &color);
    void setPlaceholder(const QString &text) { _placeholder = text; update(); }
    void setPlaceholderVisible(bool visible);
    void setErrorText(const QString &text);
    QString errorText() const { return _error; }

    bool isEmpty() const;
    const QList<QList<QPointF>> &strokes() const { return _strokes; }
    void addStroke(const QList<QPointF> &points);
    void clear();
    // The strokes on the background, cut to their extent plus 2 on every side; none when empty.
    std::optional<QByteArray> toPng() const;

Q_SIGNALS:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void _addPoint(const QPointF &point, bool newStroke);
    void _drawStrokes(QPainter &p) const;

    QList<QList<QPointF>> _strokes;
    QColor _penColor = Qt::black;
    qreal _penWidth = 2;
    QColor _background{0xF5, 0xF5, 0xF5};
    QString _placeholder;
    bool _placeholderVisible = true;
    QString _error;
    // Keyboard drawing.
    QPointF _cursor{-1, -1};
    bool _penDown = false;
};

class FormBuilderSign : public FormField {
    Q_OBJECT
public:
    FormBuilderSign(Form *form, const QString &name, const QVariant &initial, QWidget *parent = nullptr);
    ~FormBuilderSign() override;

    // Width: the window's width less 32, at least 200. Height: a quarter of the window's
    // height within 150 to 300.
    static QSize padSize(const QSize &window);

    SignaturePad *pad() const { return _pad; }
    QPushButton *cleanButton() const { return _clean; }
    QPushButton *saveButton() const { return _save; }
    bool hasDrawing() const { return _hasDrawing; }

    // The pad's export as base64 PNG text; none for an empty pad or a failed export.
    std::optional<QString> signatureAsBase64() const;

protected:
    void showValue(const QVariant &) override {}
    void errorChanged(const std::optional<QString> &error) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _handleSave();
    void _handleClear();
    void _onSignatureChanged();
    void _applySize();

    SignaturePad *_pad;
    QPushButton *_clean;
    QPushButton *_save;
    bool _hasDrawing = false;
};

namespace FormBuilderSignValidators {
// None or "": "You need to sign"; not base64: "Invalid sign".
FormValidator required();
} // namespace FormBuilderSignValidators
