#pragma once

// Input filters for number fields: what can be typed at all (the validators judge the rest).
//   auto *filter = new FormFilters::NumberFilter(edit, FormFilters::Kind::decimal);
//   connect(filter, &FormFilters::NumberFilter::accepted, this, [](const QString &value) { ... });
//   connect(filter, &FormFilters::NumberFilter::refused, this, [](const QString &message) { ... });
// A refused input leaves the text as it was and is told, never dropped in silence: "1e9"
// does not become 19, "6,5" in a digits field does not become 65.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QLineEdit;

namespace FormFilters {

enum class Kind {
    digits,  // digits only ("" included)
    decimal, // digits with at most one decimal separator, a point or a comma
};

// What `text` reads as in a field of `kind` (a decimal comma read as the point), or none
// when the field does not take it.
std::optional<QString> read(Kind kind, const QString &text);

// What a field of `kind` tells when it refuses an input (translated).
QString refusal(Kind kind);

// Why a text the field takes still reads as no number, or none: in a decimal field, the
// program language's thousands separator before exactly three digits ("1,500" in English,
// "1.234" in German) could be a thousand as well as a fraction. The message (translated)
// says which decimal separator to use.
std::optional<QString> misread(Kind kind, const QString &text);
// The message of misread(), naming the decimal separator of the program's language.
QString groupedRefusal();

// A value ("45.125") as a field writes it in the program's language ("45,125" in German):
// the language's decimal separator, which read() takes back as the same value.
QString written(const QString &value);

// Keeps a line edit to what `kind` takes, whether the text is typed, pasted, dropped or set
// whole (by code or an assistive tool). A refused typed character also refuses the
// characters typed straight after it, so that the rest of a word never joins into another
// number; any other key, a click or leaving the field ends that.
class NumberFilter : public QObject {
    Q_OBJECT
public:
    NumberFilter(QLineEdit *edit, Kind kind);

    Kind kind() const { return _kind; }
    // Shows a value given by the form, unfiltered; no signal.
    void show(const QString &text);

Q_SIGNALS:
    // The text changed and the field takes it; `value` is what it reads as.
    void accepted(const QString &value);
    // An input was refused; the text stayed as it was.
    void refused(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Validator;
    void _changed(const QString &text);
    void _refuse();

    QPointer<QLineEdit> _edit;
    Kind _kind;
    QString _accepted;
    bool _holding = false;
    bool _showing = false;
};

} // namespace FormFilters
