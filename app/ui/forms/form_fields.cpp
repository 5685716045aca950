#include "ui/forms/form_fields.h"
#include "ui/widgets/widget_disposal.h"
#include "ui/widgets/accessible_combo.h"

#include "ui/forms/form_filters.h"
#include "ui/theme/app_theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QLocale>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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
        if (kind == Kind::integer)
            _line->setValidator(FormFilters::digitsOnly(_line));
        else if (kind == Kind::decimal)
            _line->setValidator(FormFilters::decimal(_line));
        connect(_line, &QLineEdit::textChanged, this, [this](const QString &text) { userChanged(text); });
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
    } else if (_line->text() != text) {
        _line->setText(text);
    }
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
    setControl(_row);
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
// The day before the range stands for "no date" and shows as an empty field.
const QDate kNoDate(1899, 12, 31);

// The locale's short date, numeric and with a four-digit year (month/day/year in English).
QString numericShortFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.contains(QStringLiteral("MMM")))
        format = QStringLiteral("M/d/yyyy");
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    return format.replace(shortYear, QStringLiteral("yyyy"));
}
} // namespace

FormDate::FormDate(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : FormField(form, name, initial, parent), _edit(new QDateEdit(this))
{
    _edit->setObjectName(name + QStringLiteral("_input"));
    _edit->setCalendarPopup(true);
    _edit->setDisplayFormat(numericShortFormat(QLocale()));
    _edit->setDateRange(kNoDate, QDate(2100, 1, 1));
    _edit->setSpecialValueText(QStringLiteral(" "));
    _edit->installEventFilter(this);
    connect(_edit, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (_opening)
            return;
        _pendingToday = false;
        userChanged(date == kNoDate ? QVariant() : QVariant(date));
    });
    // Typing into the empty field that ends on today's date changes nothing above: it is
    // taken when the editing ends.
    connect(_edit, &QDateEdit::editingFinished, this, [this] {
        if (!_typing)
            return;
        _typing = false;
        if (_pendingToday) {
            _pendingToday = false;
            userChanged(QVariant(_edit->date()));
        }
    });
    setControl(_edit);
}

bool FormDate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _edit) {
        if (event->type() == QEvent::Hide && _pendingToday) {
            _pendingToday = false;
            showValue(value());
        }
        return FormField::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && _takeTyped(static_cast<QKeyEvent *>(event)))
        return true;
    if (_edit->date() != kNoDate)
        return FormField::eventFilter(watched, event);
    // An empty field: Tab moves on, the arrow keys start from today, the calendar opens on today.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool alt = key->modifiers() & Qt::AltModifier;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && !alt) {
            _edit->setDate(QDate::currentDate());
            return true;
        }
        if (key->key() == Qt::Key_F4 || ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && alt))
            _openOnToday();
    } else if (event->type() == QEvent::MouseButtonPress) {
        _openOnToday();
    }
    return FormField::eventFilter(watched, event);
}

// A date is typed section by section ("3/14/2024" or "3142024"): the empty field starts from
// today with its first section selected, each digit fills the current section, and a
// separator typed after a section that the edit already left by itself is passed over.
bool FormDate::_takeTyped(const QKeyEvent *key)
{
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    if (text.front().isDigit()) {
        if (_edit->date() == kNoDate) {
            _showToday();
            _typing = true;
            _edit->setCurrentSectionIndex(0);
            _edit->setSelectedSection(_edit->sectionAt(0));
        }
        _digitSection = _edit->currentSectionIndex();
        _afterDigit = true;
        return false;
    }
    if (text.front().isPunct() && _afterDigit) {
        _afterDigit = false;
        return _edit->currentSectionIndex() != _digitSection;
    }
    return false;
}

void FormDate::_showToday()
{
    _opening = true;
    _edit->setDate(QDate::currentDate());
    _opening = false;
    _pendingToday = true;
}

void FormDate::_openOnToday()
{
    // The calendar shows today without choosing it; closed without a choice, the field stays empty.
    _showToday();
    QCalendarWidget *calendar = _edit->calendarWidget();
    if (!_watchingPopup) {
        _watchingPopup = true;
        calendar->window()->installEventFilter(this);
        auto choose = [this](QDate date) {
            if (!_pendingToday)
                return;
            _pendingToday = false;
            userChanged(QVariant(date));
        };
        connect(calendar, &QCalendarWidget::clicked, this, choose);
        connect(calendar, &QCalendarWidget::activated, this, choose);
    }
}

void FormDate::showValue(const QVariant &value)
{
    const QDate date = value.toDate();
    const QSignalBlocker blocker(_edit);
    _edit->setDate(date.isValid() && date > kNoDate ? date : kNoDate);
}
