#pragma once

// Usage:
//   auto *form = new Form(QStringLiteral("measurements"), this);   // found later by Form::find(key)
//   auto *width = new FormTextInput(form, QStringLiteral("12"), {}, FormTextInput::Kind::decimal, this);
//   width->setLabel(QStringLiteral("Width (*)"));
//   width->setValidators({FormValidators::numeric(), FormValidators::required()});
//   form->addHiddenField(QStringLiteral("moveId_7"), 31);
//   if (form->saveAndValidate()) use(form->savedValues());
//
// Values live in the form, not in the views: a field whose view is destroyed keeps its
// value, and a view made again under the same name shows that value instead of its
// initial one. Only fields with a view validate. Saving copies every current value into
// the saved values, each passed through its field's transformer.

#include "ui/forms/form_validators.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class FormField;

// Turns a field's value into what the saved values hold.
using FormTransformer = std::function<QVariant(const QVariant &value)>;

class Form : public QObject {
    Q_OBJECT
public:
    explicit Form(QObject *parent = nullptr);
    // A form others reach by its key while it lives (one form per key).
    Form(const QString &key, QObject *parent);
    ~Form() override;
    static Form *find(const QString &key);

    // A field without a view (nothing drawn): a kept value and its transformer.
    void addHiddenField(const QString &name, const QVariant &initial, FormTransformer transformer = {});

    bool hasField(const QString &name) const { return _entries.contains(name); }
    FormField *field(const QString &name) const;
    QVariant value(const QString &name) const;
    QVariantMap values() const;
    // Sets a value as the user would: the view shows it and changed() is emitted.
    void setValue(const QString &name, const QVariant &value);

    void save();
    QVariantMap savedValues() const { return _saved; }
    bool hasSaved() const { return _hasSaved; }
    // Shows each field's error under it and focuses the first field in error.
    bool validate();
    bool saveAndValidate();
    // Validity without showing anything.
    bool isValid() const;

Q_SIGNALS:
    void changed(const QString &name, const QVariant &value);

private:
    friend class FormField;
    struct Entry {
        QVariant value;
        FormTransformer transformer;
        QPointer<FormField> view;
    };
    QVariant _attach(FormField *view, const QVariant &initial);
    void _detach(FormField *view);
    void _store(const QString &name, const QVariant &value);

    QString _key;
    QHash<QString, Entry> _entries;
    QStringList _order;
    QVariantMap _saved;
    bool _hasSaved = false;
};

// Base of the form's field views: label above, the control, help line and error below.
// Subclasses build their control, call setControl(), show value() and report the
// user's changes through userChanged().
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(Form *form, const QString &name, const QVariant &initial, QWidget *parent = nullptr);
    ~FormField() override;

    const QString &name() const { return _name; }
    Form *form() const { return _form; }
    QVariant value() const;

    // The label is also the control's accessible name.
    void setLabel(const QString &label);
    void setHelpText(const QString &text);
    // Marks the field as one that needs a value: " (*)" after its label (after its help
    // line when it has no label) and "Required" as the control's accessible description.
    // What refuses an empty value is still its validators.
    void setRequired(bool required);
    bool isRequired() const { return _required; }
    void setValidators(std::vector<FormValidator> validators);
    void setTransformer(FormTransformer transformer);

    // The first validator error, without showing it.
    std::optional<QString> check() const;
    // Shows the first error (or clears it); true when the value passes.
    bool validate();
    QString errorText() const;
    QWidget *control() const { return _control; }

protected:
    // `control` takes the label as its accessible name and the focus; `holder` (the control
    // itself when none) is what the field lays out.
    void setControl(QWidget *control, QWidget *holder = nullptr);
    void userChanged(const QVariant &value);
    // Tells at the field that an input was refused and left the value as it was. The
    // message stands until the value next changes, the field is left or the field is
    // checked; the field's own check then speaks ("12" below a minimum of 35 says so).
    void refuseInput(const QString &message);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Shows a value set by the form (initial, kept or set from code).
    virtual void showValue(const QVariant &value) = 0;
    // A field that shows its error itself: the line under the control stays hidden and
    // errorChanged() is told instead.
    void setShowsOwnError(bool own) { _ownError = own; }
    virtual void errorChanged(const std::optional<QString> &) {}
    // What the control holds that is no value at all (a half-typed date); checked before
    // the validators.
    virtual std::optional<QString> inputError() const { return std::nullopt; }
    // The label as shown, its mark included.
    virtual void labelChanged(const QString &) {}

private:
    friend class Form;
    void _showError(const std::optional<QString> &error);
    void _showLabel();
    // Ends a standing refusal: the error shown before it is checked again, or none is shown.
    void _dropRefusal();

    QPointer<Form> _form;
    QString _name;
    QLabel *_label;
    QLabel *_help;
    QLabel *_error;
    QWidget *_control = nullptr;
    std::vector<FormValidator> _validators;
    bool _showing = false;
    bool _ownError = false;
    bool _required = false;
    std::optional<QString> _refusal;
    bool _errorBeforeRefusal = false;
    QString _labelText;
    QString _helpText;
};
