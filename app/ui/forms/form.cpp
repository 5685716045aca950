/*
 * Keeps the values of a form by field name, apart from the widgets that show them. A field view
 * registers with its form when built; user edits flow from the view through userChanged into the
 * form's store, and setValue goes the other way, with a flag that stops the view from echoing the
 * value back. Saving takes a transformed snapshot, and validation asks the views in the order
 * their names were added. A field can also show a refusal, a passing message about rejected input
 * that gives way to the field's regular check.
 */
#include "ui/forms/form.h"
#include "ui/widgets/accessible_combo.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"
#include "ui/widgets/wheel_guard.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QStyle>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcForm, "qorb.ui.forms")

namespace {

// Weak pointers, so the table does not own the forms and find gives null for one that is gone.
QHash<QString, QPointer<Form>> &registry()
{
    static QHash<QString, QPointer<Form>> forms;
    return forms;
}

} // namespace

Form::Form(QObject *parent) : QObject(parent) {}

Form::Form(const QString &key, QObject *parent) : QObject(parent), _key(key)
{
    if (registry().value(key))
        qCWarning(lcForm) << "A second form took the key" << key;
    // The newest form wins the key; an earlier holder can no longer be found by it.
    registry().insert(key, this);
}

Form::~Form()
{
    // Removes the entry only while it still points here, otherwise destroying an older form would
    // unregister the newer one that took its key.
    if (!_key.isEmpty() && registry().value(_key) == this)
        registry().remove(_key);
}

Form *Form::find(const QString &key)
{
    return registry().value(key).data();
}

// Calling this again for a known name replaces its value and transformer but keeps its place in
// the order and any attached view.
void Form::addHiddenField(const QString &name, const QVariant &initial, FormTransformer transformer)
{
    if (!_entries.contains(name))
        _order << name;
    Entry &entry = _entries[name];
    entry.value = initial;
    entry.transformer = std::move(transformer);
}

// Null both for an unknown name and for a hidden field, which has a value but no view.
FormField *Form::field(const QString &name) const
{
    const auto it = _entries.constFind(name);
    return it == _entries.constEnd() ? nullptr : it->view.data();
}

QVariant Form::value(const QString &name) const
{
    return _entries.value(name).value;
}

QVariantMap Form::values() const
{
    QVariantMap map;
    for (const QString &name : _order)
        map.insert(name, _entries.value(name).value);
    return map;
}

void Form::setValue(const QString &name, const QVariant &value)
{
    if (!_entries.contains(name)) {
        qCWarning(lcForm) << "No field" << name;
        return;
    }
    if (FormField *view = _entries[name].view) {
        // Showing a value may make the control report a change; the flag has userChanged ignore
        // it, so the value is stored once, below.
        view->_showing = true;
        view->showValue(value);
        view->_showing = false;
        view->_dropRefusal();
    }
    _store(name, value);
}

void Form::_store(const QString &name, const QVariant &value)
{
    _entries[name].value = value;
    emit changed(name, value);
}

// Transformers act on the snapshot alone. The live values stay as entered, so saving twice does
// not transform a value twice.
void Form::save()
{
    _saved.clear();
    for (const QString &name : _order) {
        const Entry &entry = _entries[name];
        _saved.insert(name, entry.transformer ? entry.transformer(entry.value) : entry.value);
    }
    _hasSaved = true;
}

bool Form::validate()
{
    FormField *firstInvalid = nullptr;
    for (const QString &name : _order) {
        FormField *view = _entries[name].view;
        // validate comes before the firstInvalid test so that each view shows its own error, not
        // just the first failing one, which gets the focus.
        if (view && !view->validate() && !firstInvalid)
            firstInvalid = view;
    }
    if (firstInvalid && firstInvalid->control()) {
        firstInvalid->control()->setFocus(Qt::OtherFocusReason);
        // A refusal is seen where it is: the field and its message scroll into view.
        ViewKit::reveal(firstInvalid);
    }
    return !firstInvalid;
}

// The snapshot is taken even when validation fails, so check the result before using it.
bool Form::saveAndValidate()
{
    save();
    return validate();
}

// Asks check and not validate, so no message appears and no focus moves. Hidden fields have no
// view and cannot fail.
bool Form::isValid() const
{
    for (const Entry &entry : _entries) {
        if (entry.view && entry.view->check())
            return false;
    }
    return true;
}

// A value already stored under the name beats the initial one. If the form holds "a" and a rebuilt
// view starts with "b", the view shows "a".
QVariant Form::_attach(FormField *view, const QVariant &initial)
{
    if (!_entries.contains(view->name())) {
        _order << view->name();
        _entries[view->name()].value = initial;
    }
    Entry &entry = _entries[view->name()];
    if (entry.view && entry.view != view)
        qCWarning(lcForm) << "Two views for the field" << view->name();
    entry.view = view;
    return entry.value;
}

// Only the link to the view goes; the value stays for a later view of the same name. The
// comparison protects a newer view that has already taken the name.
void Form::_detach(FormField *view)
{
    auto it = _entries.find(view->name());
    if (it != _entries.end() && it->view == view)
        it->view = nullptr;
}

// ---- field view ----

FormField::FormField(Form *form, const QString &name, const QVariant &initial, QWidget *parent)
    : QWidget(parent), _form(form), _name(name), _label(new QLabel(this)), _help(new QLabel(this)),
      _error(new QLabel(this))
{
    setObjectName(name);
    _label->setObjectName(name + QStringLiteral("_label"));
    _help->setObjectName(name + QStringLiteral("_help"));
    _error->setObjectName(name + QStringLiteral("_error"));
    AppTheme::setRole(_label, "fieldLabel");
    AppTheme::setRole(_help, "muted");
    AppTheme::setRole(_error, "fieldError");
    for (QLabel *l : {_label, _help, _error}) {
        l->setWordWrap(true);
        l->hide();
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(_label);
    layout->addWidget(_help);
    layout->addWidget(_error);
    if (form)
        form->_attach(this, initial);
}

FormField::~FormField()
{
    if (_form)
        _form->_detach(this);
}

QVariant FormField::value() const
{
    return _form ? _form->value(_name) : QVariant();
}

// The holder, when given, is the widget put into the layout around the control; label, focus and
// event filter still go to the control. The control must be ready for showValue, which is called
// at the end.
void FormField::setControl(QWidget *control, QWidget *holder)
{
    _control = control;
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // Index 1 puts the control between the label and the help text, with the error last.
    layout->insertWidget(1, holder ? holder : control);
    _label->setBuddy(control);
    control->installEventFilter(this);
    // In a scrolling form the wheel scrolls the form unless the value control has the focus.
    QList<QWidget *> controls = (holder ? holder : control)->findChildren<QWidget *>();
    controls.prepend(holder ? holder : control);
    for (QWidget *w : controls) {
        if (WheelGuard::takesWheel(w))
            WheelGuard::install(w);
    }
    setFocusProxy(control);
    _showing = true;
    showValue(value());
    _showing = false;
}

// Entry point for edits made by the user; changes caused by showing a stored value are ignored.
void FormField::userChanged(const QVariant &value)
{
    if (_showing || !_form)
        return;
    _form->_store(_name, value);
    // An error on screen, or a refusal, is followed by the field's own check as soon as the
    // user changes the value, so a fixed field stops saying it is wrong; fields without an
    // error wait for validation.
    if (_refusal || !_error->text().isEmpty())
        validate();
}

// Shows the message without touching the stored value. Whether an error was showing is noted at
// the first refusal only; a second one would otherwise mistake the first message for a real error.
void FormField::refuseInput(const QString &message)
{
    if (!_refusal)
        _errorBeforeRefusal = !_error->text().isEmpty();
    _refusal = message;
    _showError(message);
}

// The event is only observed and still reaches the control.
bool FormField::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the field ends a refusal: the field's own check speaks. A menu or another
    // window taking the focus for a while is no leaving.
    if (watched == _control && event->type() == QEvent::FocusOut && _refusal) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            validate();
    }
    return QWidget::eventFilter(watched, event);
}

// Goes back to the state before the refusal: a field that had an error is checked again, one that
// had none just loses the message.
void FormField::_dropRefusal()
{
    if (!_refusal)
        return;
    _refusal.reset();
    if (_errorBeforeRefusal)
        validate();
    else
        _showError(std::nullopt);
}

void FormField::setLabel(const QString &label)
{
    _labelText = label;
    _showLabel();
}

void FormField::setHelpText(const QString &text)
{
    _helpText = text;
    _showLabel();
}

// Changes the mark and the accessible description but adds no validator. While an error shows, the
// description holds its text and is left alone.
void FormField::setRequired(bool required)
{
    _required = required;
    _showLabel();
    if (_control && _error->text().isEmpty())
        _control->setAccessibleDescription(required ? qorb::tr(QStringLiteral("Required")) : QString());
}

// The required mark goes on the label, or on the help text when there is no label: "Name" becomes
// "Name (*)". Text already ending in the mark does not get a second one.
void FormField::_showLabel()
{
    static const QString mark = QStringLiteral(" (*)");
    const auto marked = [this](const QString &text) {
        return _required && !text.endsWith(mark) ? text + mark : text;
    };
    const QString label = _labelText.isEmpty() ? QString() : marked(_labelText);
    const QString help = _labelText.isEmpty() && !_helpText.isEmpty() ? marked(_helpText) : _helpText;
    _label->setText(label);
    _label->setVisible(!label.isEmpty());
    _help->setText(help);
    _help->setVisible(!help.isEmpty());
    if (label.isEmpty())
        return;
    if (auto *combo = qobject_cast<QComboBox *>(_control))
        AccessibleCombo::setLabel(combo, label);
    else if (_control)
        _control->setAccessibleName(label);
    labelChanged(label);
}

void FormField::setValidators(std::vector<FormValidator> validators)
{
    _validators = std::move(validators);
}

// The transformer lives in the form's entry, not in the view, so it survives the view; without a
// form the call does nothing.
void FormField::setTransformer(FormTransformer transformer)
{
    if (_form && _form->_entries.contains(_name))
        _form->_entries[_name].transformer = std::move(transformer);
}

// The input's own error comes first, then the validators in their given order; the first message
// ends the search.
std::optional<QString> FormField::check() const
{
    if (auto error = inputError())
        return error;
    const QVariant v = value();
    for (const FormValidator &validator : _validators) {
        if (auto error = validator(v))
            return error;
    }
    return std::nullopt;
}

bool FormField::validate()
{
    _refusal.reset(); // said once; the field's own check speaks from now on
    const std::optional<QString> error = check();
    _showError(error);
    return !error;
}

QString FormField::errorText() const
{
    return _error->text();
}

void FormField::_showError(const std::optional<QString> &error)
{
    _error->setText(error.value_or(QString()));
    // With _ownError the label stays hidden, but its text is still set, because errorText and the
    // tests for a current error read it.
    _error->setVisible(error.has_value() && !_ownError);
    if (_control) {
        _control->setProperty("invalid", error.has_value());
        // Qt does not re-evaluate style sheet rules when a dynamic property changes, so the
        // control is polished again to pick up "invalid".
        _control->style()->unpolish(_control);
        _control->style()->polish(_control);
        _control->setAccessibleDescription(
            error.value_or(_required ? qorb::tr(QStringLiteral("Required")) : QString()));
    }
    errorChanged(error);
}
