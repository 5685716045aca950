#pragma once

// The field kinds of the form layer (see form.h for the form itself):
//   FormTextInput   one line or multi-line text; integer/decimal kinds filter what can be typed
//   FormDropdown    one choice from a list, none while empty
//   FormSegmented   one choice shown as a row of segments
//   FormChips       one choice shown as a row of chips
//   FormSwitch      on/off with a title (value bool)
//   FormDate        a date (QDate, none while empty) in the locale's short numeric form
//                   with a four-digit year, picked in a calendar limited to 1 January 1900
//                   to 1 January 2100 that opens on the field's date or on today
// Choices carry their value (saved as given) and the text shown:
//   auto *size = new FormDropdown(form, QStringLiteral("87"), {}, this);
//   size->setOptions({{QStringLiteral("3"), QStringLiteral("Small")}, {QStringLiteral("4"), QStringLiteral("Large")}});
// The control follows every change of its content (typed, pasted or set by an assistive
// tool) into the form.

#include "ui/forms/form.h"

#include <QList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;

struct FormOption {
    QVariant value;
    QString label;
};

class FormTextInput : public FormField {
    Q_OBJECT
public:
    enum class Kind { text, multiLine, integer, decimal };
    FormTextInput(Form *form, const QString &name, const QVariant &initial, Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return _kind; }
    QLineEdit *lineEdit() const { return _line; }        // null for multi-line
    // A decorative glyph in front of a one-line field (hidden from assistive tools).
    void setLeadingIcon(char32_t codePoint);
    QPlainTextEdit *textEdit() const { return _multi; }  // null for one line

protected:
    void showValue(const QVariant &value) override;

private:
    Kind _kind;
    QLineEdit *_line = nullptr;
    QPlainTextEdit *_multi = nullptr;
};

class FormDropdown : public FormField {
    Q_OBJECT
public:
    FormDropdown(Form *form, const QString &name, const QVariant &initial, QWidget *parent = nullptr);
    void setOptions(QList<FormOption> options);
    void setPlaceholder(const QString &text);
    QComboBox *comboBox() const { return _combo; }

protected:
    void showValue(const QVariant &value) override;

private:
    QComboBox *_combo;
    QList<FormOption> _options;
};

// One choice among buttons; FormSegmented and FormChips differ in their look.
class FormChoiceButtons : public FormField {
    Q_OBJECT
public:
    void setOptions(QList<FormOption> options);
    QList<QAbstractButton *> buttons() const;

protected:
    FormChoiceButtons(Form *form, const QString &name, const QVariant &initial, const char *role, QWidget *parent);
    void showValue(const QVariant &value) override;

private:
    const char *_role;
    QWidget *_row;
    QButtonGroup *_group;
    QList<FormOption> _options;
};

class FormSegmented : public FormChoiceButtons {
    Q_OBJECT
public:
    FormSegmented(Form *form, const QString &name, const QVariant &initial, QWidget *parent = nullptr);
};

class FormChips : public FormChoiceButtons {
    Q_OBJECT
public:
    FormChips(Form *form, const QString &name, const QVariant &initial, QWidget *parent = nullptr);
};

class FormSwitch : public FormField {
    Q_OBJECT
public:
    FormSwitch(Form *form, const QString &name, bool initial, const QString &title, QWidget *parent = nullptr);
    QCheckBox *checkBox() const { return _box; }

protected:
    void showValue(const QVariant &value) override;

private:
    QCheckBox *_box;
};

class FormDate : public FormField {
    Q_OBJECT
public:
    FormDate(Form *form, const QString &name, const QVariant &initial, QWidget *parent = nullptr);
    QDateEdit *dateEdit() const { return _edit; }

protected:
    void showValue(const QVariant &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _openOnToday();
    void _showToday();
    bool _takeTyped(const QKeyEvent *key);

    QDateEdit *_edit;
    bool _opening = false;      // the calendar is being opened on today
    bool _pendingToday = false; // today is shown, not chosen
    bool _typing = false;       // digits typed into the empty field are being read
    bool _afterDigit = false;   // the last key typed was a digit
    int _digitSection = -1;     // the section that digit went into
    bool _watchingPopup = false;
};
