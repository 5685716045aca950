#include "ui/forms/form_fields.h"
#include "ui/widgets/widget_disposal.h"
#include "ui/widgets/accessible_combo.h"

#include "ui/forms/form_filters.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QButtonGroup>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QLocale>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

// ---- text ----

FormTextInput::FormTextInput(Form *form, const QString &name, const QVariant &initial, Kind kind, QWidget *parent)
    : FormField(form, name, initial, parent), _kind(kind)
{
    QWidget *control = nullptr;
    if (kind == Kind::multiLine) {
        _multi = new QPlainTextEdit(this);
        _multi->setTabChangesFocus(true);
        _multi->setMinimumHeight(96);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] { userChanged(_multi->toPlainText()); });
        control = _multi;
    } else {
        _line = new QLineEdit(this);
        if (kind == Kind::integer || kind == Kind::decimal) {
            // The form holds what the text reads as ("6,5" as 6.5); a refused input is told here.
            _filter = new FormFilters::NumberFilter(
                _line, kind == Kind::integer ? FormFilters::Kind::digits : FormFilters::Kind::decimal);
            // A text that could be a thousand or a fraction holds no number and says so at once.
            connect(_filter, &FormFilters::NumberFilter::accepted, this, [this](const QString &value) {
                _dropped = false;
                _refused = FormFilters::misread(_filter->kind(), _line->text()).has_value();
                userChanged(_refused ? QString() : value);
                if (_refused)
                    validate();
            });
            // What was refused is not in the text: the field says so until its text changes,
            // also once left, and keeps its step.
            connect(_filter, &FormFilters::NumberFilter::refused, this, [this](const QString &message) {
                _dropped = true;
                refuseInput(message);
            });
            // Another language keeps what the field holds and what it refused, written and
            // said in that language.
            connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this,
                    &FormTextInput::_languageChanged);
        } else {
            connect(_line, &QLineEdit::textChanged, this, [this](const QString &text) { userChanged(text); });
        }
        control = _line;
    }
    control->setObjectName(name + QStringLiteral("_input"));
    setControl(control);
}

void FormTextInput::setLeadingIcon(char32_t codePoint)
{
    if (!_line)
        return;
    const QColor muted = AppTheme::tokens().textMuted;
    QAction *action = _line->addAction(AppTheme::glyphIcon(codePoint, muted, muted), QLineEdit::LeadingPosition);
    for (QToolButton *button : _line->findChildren<QToolButton *>()) {
        if (button->defaultAction() == action) {
            button->setFocusPolicy(Qt::NoFocus);
            AppTheme::markDecorative(button);
        }
    }
}

void FormTextInput::showValue(const QVariant &value)
{
    const QString text = FormValidators::textOf(value);
    if (_multi) {
        if (_multi->toPlainText() != text)
            _multi->setPlainText(text);
    } else if (_filter) {
        // What the text holds: its reading, or no number while it is refused.
        const std::optional<QString> held =
            _refused ? std::optional<QString>(QString()) : FormFilters::read(_filter->kind(), _line->text());
        if (held != text) {
            _filter->show(FormFilters::written(text));
            _refused = false;
            _dropped = false;
        }
    } else if (_line->text() != text) {
        _line->setText(text);
    }
}

void FormTextInput::_languageChanged()
{
    const bool said = !errorText().isEmpty();
    if (!_refused) {
        // The held value in the new language's writing, which reads back as the same value.
        const QString held = value().toString();
        const QString text = FormFilters::written(held);
        if (_line->text() != text && FormFilters::read(_filter->kind(), _line->text()) == held)
            _filter->show(text);
    }
    if (said || _refused || _dropped)
        validate();
}

std::optional<QString> FormTextInput::inputError() const
{
    if (_refused)
        return FormFilters::groupedRefusal();
    if (_dropped)
        return FormFilters::refusal(_filter->kind());
    return std::nullopt;
}

// ---- drop-down ----

FormDropdown::FormDropdown(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : FormField(form, name, initial, parent), _combo(new QComboBox(this))
{
    _combo->setObjectName(name + QStringLiteral("_input"));
    AccessibleCombo::install(_combo, QString());
    connect(_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        userChanged(index >= 0 && index < _options.size() ? _options[index].value : QVariant());
    });
    setControl(_combo);
}

void FormDropdown::setOptions(QList<FormOption> options)
{
    _options = std::move(options);
    const QSignalBlocker blocker(_combo);
    _combo->clear();
    for (const FormOption &option : _options)
        _combo->addItem(option.label);
    showValue(value());
}

void FormDropdown::setPlaceholder(const QString &text)
{
    _combo->setPlaceholderText(text);
}

void FormDropdown::showValue(const QVariant &value)
{
    int index = -1;
    for (int i = 0; i < _options.size(); ++i) {
        if (value.isValid() && _options[i].value == value)
            index = i;
    }
    const QSignalBlocker blocker(_combo);
    _combo->setCurrentIndex(index);
}

// ---- choice buttons ----

FormChoiceButtons::FormChoiceButtons(Form *form, const QString &name, const QVariant &initial, const char *role,
                                     QWidget *parent)
    : FormField(form, name, initial, parent), _role(role), _row(new QWidget(this)), _group(new QButtonGroup(this))
{
    _row->setObjectName(name + QStringLiteral("_input"));
    auto *layout = new QHBoxLayout(_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qstrcmp(role, "segment") == 0 ? 0 : 8);
    _group->setExclusive(true);
    // Checked by a click, the keyboard or an assistive tool's toggle: each is the user's choice.
    connect(_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && id >= 0 && id < _options.size())
            userChanged(_options[id].value);
    });
    // A choice made moves the focus on, as Tab from the last option would. Arrow keys move
    // between the options and keep it there: they set the focus again after their click.
    connect(_group, &QButtonGroup::idClicked, this, [this] { _focusNextField(); });
    setControl(_row);
}

void FormChoiceButtons::_focusNextField()
{
    const QList<QAbstractButton *> options = _group->buttons();
    if (options.isEmpty())
        return;
    QWidget *last = options.last();
    for (QWidget *next = last->nextInFocusChain(); next && next != last; next = next->nextInFocusChain()) {
        if (_row->isAncestorOf(next) || next->window() != window() || next->focusProxy())
            continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window()) && next->isEnabled()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void FormChoiceButtons::setOptions(QList<FormOption> options)
{
    _options = std::move(options);
    for (QAbstractButton *b : _group->buttons()) {
        _group->removeButton(b);
        disposeWidget(b);
    }
    auto *layout = static_cast<QHBoxLayout *>(_row->layout());
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    for (int i = 0; i < _options.size(); ++i) {
        auto *button = new QPushButton(_options[i].label, _row);
        button->setObjectName(objectName() + QStringLiteral("_option") + QString::number(i));
        button->setCheckable(true);
        button->setAccessibleName(_options[i].label);
        AppTheme::setRole(button, _role);
        _group->addButton(button, i);
        layout->addWidget(button, qstrcmp(_role, "segment") == 0 ? 1 : 0);
    }
    if (qstrcmp(_role, "segment") != 0)
        layout->addStretch(1);
    showValue(value());
}

QList<QAbstractButton *> FormChoiceButtons::buttons() const
{
    return _group->buttons();
}

void FormChoiceButtons::showValue(const QVariant &value)
{
    // Showing a value is not the user's choice. An exclusive group cannot show "none
    // selected": lift it while unchecking.
    const QSignalBlocker blocker(_group);
    _group->setExclusive(false);
    for (int i = 0; i < _options.size(); ++i) {
        if (QAbstractButton *b = _group->button(i))
            b->setChecked(value.isValid() && _options[i].value == value);
    }
    _group->setExclusive(true);
}

FormSegmented::FormSegmented(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : FormChoiceButtons(form, name, initial, "segment", parent)
{
}

FormChips::FormChips(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : FormChoiceButtons(form, name, initial, "chip", parent)
{
}

// ---- switch ----

FormSwitch::FormSwitch(Form *form, const QString &name, bool initial, const QString &title, QWidget *parent)
    : FormField(form, name, initial, parent), _box(new QCheckBox(title, this))
{
    _box->setObjectName(name + QStringLiteral("_input"));
    AppTheme::setRole(_box, "switch");
    connect(_box, &QCheckBox::toggled, this, [this](bool on) { userChanged(on); });
    setControl(_box);
    _box->setAccessibleName(title);
}

void FormSwitch::showValue(const QVariant &value)
{
    const QSignalBlocker blocker(_box);
    _box->setChecked(value.toBool());
}

// ---- date ----

namespace {

// One part of a date format: a run of d, M or y, or text that stands as written.
struct FormatPart {
    QChar field; // 'd', 'M', 'y', or null for literal text
    QString text; // the field's letters, or the literal with its quotes resolved
    QString written; // as the format writes it
};

// White space and the direction marks of right-to-left formats, which no one types: both are
// skipped around a date's separators.
bool skippedInDate(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E)
           || (u >= 0x2066 && u <= 0x2069);
}

// The parts of a numeric date format with each of day, month and year once; none otherwise.
// Quoted text ('г.', '' for a quote) is literal.
std::optional<QList<FormatPart>> numericParts(const QString &format)
{
    QList<FormatPart> parts;
    const auto literal = [&parts](const QString &text, QStringView written) {
        if (parts.isEmpty() || !parts.last().field.isNull())
            parts.append({QChar(), QString(), QString()});
        parts.last().text += text;
        parts.last().written += written;
    };
    QString seen;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            QString text;
            qsizetype at = i + 1;
            if (at < format.size() && format[at] == u'\'') {
                literal(QStringLiteral("'"), QStringView(format).mid(i, 2));
                i = at + 1;
                continue;
            }
            for (; at < format.size(); ++at) {
                if (format[at] != u'\'') {
                    text += format[at];
                } else if (at + 1 < format.size() && format[at + 1] == u'\'') {
                    text += u'\'';
                    ++at;
                } else {
                    break;
                }
            }
            if (at == format.size())
                return std::nullopt; // never closed
            literal(text, QStringView(format).mid(i, at + 1 - i));
            i = at + 1;
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && format[end] == c)
            ++end;
        const qsizetype run = end - i;
        if (c == u'd' || c == u'M' || c == u'y') {
            if (seen.contains(c) || (c != u'y' && run > 2) || (c == u'y' && run == 3) || run > 4)
                return std::nullopt;
            seen += c;
            parts.append({c, format.mid(i, run), format.mid(i, run)});
        } else if (c.isLetter()) {
            return std::nullopt;
        } else {
            literal(format.mid(i, run), QStringView(format).mid(i, run));
        }
        i = end;
    }
    if (seen.size() != 3)
        return std::nullopt;
    return parts;
}

// The typed text made comparable: every decimal digit as an ASCII one, and white space and
// direction marks dropped, except a single space where they part two digits.
QString compactDate(const QString &text)
{
    QString out;
    bool gap = false;
    for (const QChar c : text) {
        if (skippedInDate(c)) {
            gap = true;
            continue;
        }
        const QChar plain = c.isDigit() ? QChar(u'0' + c.digitValue()) : c;
        if (gap && plain.isDigit() && !out.isEmpty() && out.back().isDigit())
            out += u' ';
        out += plain;
        gap = false;
    }
    return out;
}

} // namespace

QDate FormDate::firstDate()
{
    return QDate(1900, 1, 1);
}

QDate FormDate::lastDate()
{
    return QDate(2100, 1, 1);
}

// The locale's short date, numeric and with a four-digit year (month/day/year in English).
QString FormDate::displayFormat(const QLocale &locale)
{
    const std::optional<QList<FormatPart>> parts = numericParts(locale.dateFormat(QLocale::ShortFormat));
    if (!parts)
        return QStringLiteral("M/d/yyyy");
    QString format;
    for (const FormatPart &part : *parts)
        format += part.field == u'y' ? QStringLiteral("yyyy") : part.written;
    return format;
}

QString FormDate::formatHint(const QString &format)
{
    const std::optional<QList<FormatPart>> parts = numericParts(format);
    if (!parts)
        return format;
    QString hint;
    for (const FormatPart &part : *parts)
        hint += part.text;
    return hint;
}

std::optional<QDate> FormDate::parse(const QString &text, const QString &format)
{
    const QString typed = compactDate(text);
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
    const auto valid = [](const QDate &date) -> std::optional<QDate> {
        if (!date.isValid())
            return std::nullopt; // 2/30/2024
        return date;
    };
    if (const QRegularExpressionMatch m = iso.match(typed); m.hasMatch())
        return valid(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()));
    const std::optional<QList<FormatPart>> parts = numericParts(format);
    if (!parts)
        return std::nullopt;
    QString pattern = QStringLiteral("^");
    QString order;
    for (qsizetype i = 0; i < parts->size(); ++i) {
        const FormatPart &part = parts->at(i);
        if (!part.field.isNull()) {
            // Years have four digits.
            pattern += part.field == u'y' ? QStringLiteral("([0-9]{4})") : QStringLiteral("([0-9]{1,2})");
            order += part.field;
            continue;
        }
        // Literals as typed: spaces and marks dropped (a space stays between two numbers);
        // text before the first or after the last number may be left out ("20.09.2024" in
        // Bulgarian, "2024.9.20" in Korean).
        const QString literal = compactDate(part.text);
        const QString matched = QRegularExpression::escape(literal.isEmpty() ? QStringLiteral(" ") : literal);
        const bool outer = i == 0 || i == parts->size() - 1;
        pattern += outer ? QStringLiteral("(?:") + matched + QStringLiteral(")?") : matched;
    }
    const QRegularExpression reader(pattern + QStringLiteral("$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = reader.match(typed);
    if (!m.hasMatch())
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const int n = m.captured(int(i) + 1).toInt();
        (order[i] == u'd' ? day : order[i] == u'M' ? month : year) = n;
    }
    return valid(QDate(year, month, day));
}

QString FormDate::currentFormat()
{
    const auto &layer = qorb::Translations::instance();
    const QLocale program = layer.currentLocale();
    const QLocale system = layer.deviceLocale();
    // A system whose dates are set apart from its language (LC_TIME=C: "d MMM yyyy") tells
    // no order of day and month: the program's language does.
    const std::optional<QList<FormatPart>> systemParts = numericParts(system.dateFormat(QLocale::ShortFormat));
    if (!systemParts)
        return displayFormat(program);
    if (system.language() == program.language())
        return displayFormat(system);
    // Another language: its format, with day, month and year in the order the system writes
    // them (an English program on a Brazilian system reads the day first).
    const QString format = displayFormat(program);
    QList<FormatPart> parts = *numericParts(format);
    QList<QChar> order;
    for (const FormatPart &part : *systemParts)
        if (!part.field.isNull())
            order.append(part.field);
    QList<FormatPart> fields;
    for (const FormatPart &part : std::as_const(parts))
        if (!part.field.isNull())
            fields.append(part);
    QString reordered;
    qsizetype next = 0;
    for (const FormatPart &part : std::as_const(parts)) {
        if (part.field.isNull()) {
            reordered += part.written;
            continue;
        }
        const QChar wanted = order[next++];
        reordered += std::find_if(fields.cbegin(), fields.cend(), [wanted](const FormatPart &f) {
                         return f.field == wanted;
                     })->written;
    }
    return reordered;
}

FormDate::FormDate(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : FormField(form, name, initial, parent), _format(currentFormat())
{
    auto *holder = new QWidget(this);
    _edit = new QLineEdit(holder);
    _button = new QToolButton(holder);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(_edit, 1);
    row->addWidget(_button);
    holder->setObjectName(name + QStringLiteral("_holder"));
    _edit->setObjectName(name + QStringLiteral("_input"));
    _edit->setPlaceholderText(formatHint(_format));
    _edit->installEventFilter(this);
    _button->setObjectName(name + QStringLiteral("_calendar"));
    _button->setText(AppTheme::iconText(0xF133, QStringLiteral("▦")));
    _button->setFont(AppTheme::iconFont(16));
    _button->setFocusPolicy(Qt::StrongFocus);
    _button->setCursor(Qt::PointingHandCursor);
    connect(_button, &QToolButton::clicked, this, &FormDate::openCalendar);
    // Typed, pasted or set by an assistive tool: the text is the input.
    connect(_edit, &QLineEdit::textChanged, this, &FormDate::_typed);
    connect(_edit, &QLineEdit::editingFinished, this, &FormDate::_finished);
    setControl(_edit, holder);
    labelChanged(QString());
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, &FormDate::_languageChanged);
}

void FormDate::_languageChanged()
{
    // A typed date stays that date, shown in the new format; other text stays as typed.
    const std::optional<QDate> typed = parse(_edit->text(), _format);
    _format = currentFormat();
    _edit->setPlaceholderText(formatHint(_format));
    if (typed) {
        const QSignalBlocker blocker(_edit);
        _edit->setText(typed->toString(_format));
    }
    labelChanged(_label);
    if (!errorText().isEmpty())
        validate();
}

void FormDate::labelChanged(const QString &label)
{
    _label = label;
    const QString name = label.isEmpty()
                             ? qorb::tr(QStringLiteral("Open calendar"))
                             : qorb::tr(QStringLiteral("Open calendar: {label}"), {{QStringLiteral("label"), label}});
    _button->setAccessibleName(name);
    _button->setToolTip(name);
}

void FormDate::_typed(const QString &text)
{
    // The form holds the date the text gives, and no date while the text gives none.
    const std::optional<QDate> date = parse(text, _format);
    userChanged(date && *date >= firstDate() && *date <= lastDate() ? QVariant(*date) : QVariant());
}

void FormDate::_finished()
{
    const std::optional<QDate> date = parse(_edit->text(), _format);
    if (date && *date >= firstDate() && *date <= lastDate()) {
        _show(*date); // "2024-09-20" reads back as the field writes dates
        return;
    }
    // Left with text that is no date: said at once, not only when the step is checked.
    if (!_edit->text().trimmed().isEmpty())
        validate();
}

std::optional<QString> FormDate::inputError() const
{
    const QString text = _edit->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDate> date = parse(text, _format);
    if (!date)
        return qorb::tr(QStringLiteral("Enter a valid date ({format} or yyyy-MM-dd)"),
                        {{QStringLiteral("format"), formatHint(_format)}});
    if (*date < firstDate() || *date > lastDate())
        return qorb::tr(QStringLiteral("Enter a date from {first} to {last}"),
                        {{QStringLiteral("first"), firstDate().toString(_format)},
                         {QStringLiteral("last"), lastDate().toString(_format)}});
    return std::nullopt;
}

void FormDate::_show(const QDate &date)
{
    const QString text = date.isValid() ? date.toString(_format) : QString();
    if (_edit->text() != text) {
        const QSignalBlocker blocker(_edit);
        _edit->setText(text);
    }
}

void FormDate::showValue(const QVariant &value)
{
    const QDate date = value.toDate();
    _show(date.isValid() && date >= firstDate() && date <= lastDate() ? date : QDate());
}

void FormDate::_choose(QDate date)
{
    if (_popup)
        _popup->hide();
    _edit->setText(date.toString(_format)); // the user's choice: the form follows textChanged
    _edit->setFocus(Qt::PopupFocusReason);
}

void FormDate::openCalendar()
{
    if (!_popup) {
        _popup = new QWidget(this, Qt::Popup);
        _popup->setObjectName(objectName() + QStringLiteral("_popup"));
        auto *layout = new QVBoxLayout(_popup);
        layout->setContentsMargins(0, 0, 0, 0);
        _calendar = new QCalendarWidget(_popup);
        _calendar->setObjectName(objectName() + QStringLiteral("_calendarView"));
        _calendar->setDateRange(firstDate(), lastDate());
        const auto &layer = qorb::Translations::instance();
        _calendar->setLocale(layer.currentLocale());
        // Weeks start as the system's where it writes numeric short dates, whose order the
        // field's dates follow (Monday under en_GB or de_DE); else as the program's.
        const QLocale system = layer.deviceLocale();
        const bool numeric = numericParts(system.dateFormat(QLocale::ShortFormat)).has_value();
        _calendar->setFirstDayOfWeek((numeric ? system : layer.currentLocale()).firstDayOfWeek());
        _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(_calendar);
        // A click or Enter chooses; Esc or a click outside closes without a choice.
        connect(_calendar, &QCalendarWidget::clicked, this, &FormDate::_choose);
        connect(_calendar, &QCalendarWidget::activated, this, &FormDate::_choose);
    }
    const std::optional<QDate> current = parse(_edit->text(), _format);
    const QDate shown = current && *current >= firstDate() && *current <= lastDate() ? *current : QDate::currentDate();
    _calendar->setSelectedDate(shown);
    _calendar->setCurrentPage(shown.year(), shown.month());
    _calendar->setAccessibleName(_edit->accessibleName());
    _popup->adjustSize();
    QPoint at = _edit->mapToGlobal(QPoint(0, _edit->height()));
    if (const QScreen *screen = _edit->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + _popup->height() > area.bottom())
            at.setY(_edit->mapToGlobal(QPoint(0, 0)).y() - _popup->height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - _popup->width())));
    }
    _popup->move(at);
    _popup->show();
    _calendar->setFocus(Qt::PopupFocusReason);
}

bool FormDate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _edit || event->type() != QEvent::KeyPress)
        return FormField::eventFilter(watched, event);
    // Alt+Down or F4 opens the calendar; Up and Down step a day (from today while empty).
    auto *key = static_cast<QKeyEvent *>(event);
    const bool alt = key->modifiers() & Qt::AltModifier;
    if (key->key() == Qt::Key_F4 || (alt && key->key() == Qt::Key_Down)) {
        openCalendar();
        return true;
    }
    if (!alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        const std::optional<QDate> current = parse(_edit->text(), _format);
        if (_edit->text().trimmed().isEmpty() || current) {
            QDate next = current ? current->addDays(key->key() == Qt::Key_Up ? 1 : -1) : QDate::currentDate();
            next = std::clamp(next, firstDate(), lastDate());
            _edit->setText(next.toString(_format));
        }
        return true;
    }
    return FormField::eventFilter(watched, event);
}
