/*
 * Holds a line edit to digits or a decimal number by judging input at three points: key presses in
 * the event filter, text the line edit inserts itself in the validator, and any other change in
 * the textChanged slot, which puts the last taken text back. All three ask read() and report
 * through _refuse(), so the rule and the message are the same however the input came. _showing
 * mutes the last two while the filter itself writes the text.
 */
#include "ui/forms/form_filters.h"

#include "platform/translations.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QValidator>

namespace FormFilters {

std::optional<QString> read(Kind kind, const QString &text)
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]*$"));
    // Both runs of digits are optional, so the steps of typing pass too: an empty text, "5." and
    // ".5".
    static const QRegularExpression decimal(QStringLiteral(R"(^[0-9]*\.?[0-9]*$)"));
    if (kind == Kind::digits)
        return digitsOnly.match(text).hasMatch() ? std::optional<QString>(text) : std::nullopt;
    QString value = text;
    // "1,2.3" turns into "1.2.3" here and fails on its second point.
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    return decimal.match(value).hasMatch() ? std::optional<QString>(value) : std::nullopt;
}

QString refusal(Kind kind)
{
    return kind == Kind::digits ? qorb::tr(QStringLiteral("Only digits are allowed."))
                                : qorb::tr(QStringLiteral("Only digits and one decimal separator are allowed."));
}

std::optional<QString> misread(Kind kind, const QString &text)
{
    if (kind != Kind::decimal)
        return std::nullopt;
    const QLocale locale = qorb::Translations::instance().currentLocale();
    const QString group = locale.groupSeparator();
    const QString point = locale.decimalPoint();
    const qsizetype at = text.indexOf(group);
    // "1,500" in English: the separator is at 1 and 5 - 1 - 1 = 3 characters follow, so it is
    // ambiguous; "1,50" leaves 2 and passes. A position of 0 or -1 means nothing stands before the
    // separator or there is none.
    if (group.isEmpty() || group == point || at <= 0 || text.size() - at - group.size() != 3)
        return std::nullopt;
    return groupedRefusal();
}

QString groupedRefusal()
{
    const QString point = qorb::Translations::instance().currentLocale().decimalPoint();
    return qorb::tr(QStringLiteral("Use {separator} as the decimal separator, without thousands separators."),
                    {{QStringLiteral("separator"), point}});
}

QString written(const QString &value)
{
    const QString point = qorb::Translations::instance().currentLocale().decimalPoint();
    // Other separators are not written, since read() takes back just the point and the comma.
    if (point != QLatin1String(","))
        return value;
    return QString(value).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Refuses what the field does not take when the line edit inserts text (a paste, a drop, an
// input method, an assistive tool's insertion) and tells the filter.
class NumberFilter::Validator : public QValidator {
public:
    explicit Validator(NumberFilter *filter) : QValidator(filter), _filter(filter) {}

    State validate(QString &input, int &) const override
    {
        if (read(_filter->_kind, input))
            return Acceptable;
        // The line edit drops an Invalid insertion without a textChanged, so the refusal has to be
        // told from here.
        if (!_filter->_showing)
            _filter->_refuse();
        return Invalid;
    }

private:
    NumberFilter *_filter;
};

NumberFilter::NumberFilter(QLineEdit *edit, Kind kind) : QObject(edit), _edit(edit), _kind(kind)
{
    _accepted = edit->text();
    edit->setValidator(new Validator(this));
    edit->installEventFilter(this);
    // Also a text set whole, which the line edit does not run through its validator.
    connect(edit, &QLineEdit::textChanged, this, &NumberFilter::_changed);
}

void NumberFilter::show(const QString &text)
{
    _holding = false;
    _showing = true;
    _edit->setText(text);
    _showing = false;
    // Read back from the edit, which may hold less than it was given, for instance under a maximum
    // length.
    _accepted = _edit->text();
}

void NumberFilter::_changed(const QString &text)
{
    if (_showing)
        return;
    if (const std::optional<QString> value = read(_kind, text)) {
        _accepted = text;
        _holding = false;
        emit accepted(*value);
        return;
    }
    {
        const QSignalBlocker blocker(_edit);
        _showing = true;
        _edit->setText(_accepted);
        _showing = false;
    }
    _refuse();
}

void NumberFilter::_refuse()
{
    emit refused(refusal(_kind));
}

bool NumberFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _edit)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        // Backspace carries a control character as its text, hence the print test; a character
        // outside the basic plane starts with a surrogate.
        const bool inserts = !typed.isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            && (typed.front().isPrint() || typed.front().isSurrogate());
        if (!inserts) {
            _holding = false;
            break;
        }
        if (_holding) {
            _refuse();
            return true;
        }
        // The text the key would give, as the line edit inserts it.
        QString next = _edit->text();
        int at = _edit->cursorPosition();
        // Typing replaces the selection, so it is taken out first: with ".5" selected in "1.5", a
        // typed point gives "1." and passes.
        if (_edit->hasSelectedText()) {
            at = _edit->selectionStart();
            next.remove(at, _edit->selectedText().size());
        }
        next.insert(at, typed);
        if (!read(_kind, next)) {
            _holding = true;
            _refuse();
            return true;
        }
        break;
    }
    case QEvent::InputMethod:
        // Only committed text is held back; composition updates pass, and without a hold the
        // validator judges the commit.
        if (_holding && !static_cast<QInputMethodEvent *>(event)->commitString().isEmpty()) {
            _refuse();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
        _holding = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace FormFilters
