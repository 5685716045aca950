#pragma once

// The field kinds of the form layer (see form.h for the form itself):
//   FormTextInput   one line or multi-line text; integer/decimal kinds filter what can be typed
//                   and say so at the field when they refuse an input (the decimal kind
//                   reads a comma as the decimal point: the value of "6,5" is "6.5"; a
//                   thousands separator of the program's language, "1,500" in English, holds
//                   no number and tells which decimal separator to use, also after a change
//                   of language; a held value is written with the language's decimal
//                   separator; a refused input is said until the text changes and holds
//                   the field's check: "6,5" in a digits field leaves "6" and no valid value)
//   FormDropdown    one choice from a list, none while empty
//   FormSegmented   one choice shown as a row of segments
//   FormChips       one choice shown as a row of chips
//   FormSwitch      on/off with a title (value bool)
//   FormDate        a date (QDate, none while empty) typed in the short numeric form of the
//                   program's language, in the system's territory when the system speaks it
//                   (day first for English in Britain) and in the system's order of day,
//                   month and year whatever its language, with a four-digit year (the field's
//                   placeholder; spaces and direction marks around separators may be left
//                   out) or as yyyy-MM-dd,
//                   or picked in a calendar limited to 1 January 1900 to 1 January 2100 that
//                   opens on the field's date or on today. Any other text is refused at the
//                   field: it never becomes some other date
// Choices carry their value (saved as given) and the text shown:
//   auto *size = new FormDropdown(form, QStringLiteral("87"), {}, this);
//   size->setOptions({{QStringLiteral("3"), QStringLiteral("Small")}, {QStringLiteral("4"), QStringLiteral("Large")}});
// The control follows every change of its content (typed, pasted or set by an assistive
// tool) into the form.

#include "ui/forms/form.h"

#include <QDate>
#include <QList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QCalendarWidget;
class QLineEdit;
class QLocale;
class QToolButton;
class QPlainTextEdit;
namespace FormFilters {
class NumberFilter;
}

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
    std::optional<QString> inputError() const override;

private:
    void _languageChanged();
    Kind _kind;
    QLineEdit *_line = nullptr;
    QPlainTextEdit *_multi = nullptr;
    FormFilters::NumberFilter *_filter = nullptr;
    // The text shown could be a thousand as well as a fraction in the language it was typed
    // in: it holds no number until it changes, whatever the language.
    bool _refused = false;
    // An input was refused since the text last changed: the text is not what was given.
    bool _dropped = false;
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
    void _focusNextField();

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

    QLineEdit *lineEdit() const { return _edit; }
    QToolButton *calendarButton() const { return _button; }
    // Opens the calendar on the field's date, or on today; closed without a choice, the
    // field keeps its value. Null before the calendar first opened.
    void openCalendar();
    QCalendarWidget *calendar() const { return _calendar; }

    // The format the field shows and reads ("M/d/yyyy" in English), after currentFormat().
    QString format() const { return _format; }
    static QString displayFormat(const QLocale &locale);
    // The format the field writes now: the system's short date when the system speaks the
    // program's language and writes short dates in numbers (en_GB under English: day first);
    // the program's with day, month and year in the system's order when the system writes
    // numbers in another language (English on pt_BR: "d/M/yyyy"); the program's when the
    // system's short date is not numeric.
    static QString currentFormat();
    // The format as the user reads it: quoted text without its quotes ("d.MM.yyyy г.").
    static QString formatHint(const QString &format);
    // The whole date `text` gives in `format` or as yyyy-MM-dd; none for anything else.
    static std::optional<QDate> parse(const QString &text, const QString &format);
    static QDate firstDate();
    static QDate lastDate();

protected:
    void showValue(const QVariant &value) override;
    std::optional<QString> inputError() const override;
    void labelChanged(const QString &label) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _typed(const QString &text);
    void _finished();
    void _show(const QDate &date);
    void _choose(QDate date);
    void _languageChanged();

    QString _format;
    QString _label;
    QLineEdit *_edit;
    QToolButton *_button;
    QWidget *_popup = nullptr;
    QCalendarWidget *_calendar = nullptr;
};
