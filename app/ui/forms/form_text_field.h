#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

// A labelled text field with validators. A field never edited has no value.
class FormTextField : public QWidget {
    Q_OBJECT
public:
    // Gives the message when the value fails, nothing when it passes.
    using Validator = std::function<std::optional<QString>(const std::optional<QString> &value)>;

    FormTextField(const QString &name, char32_t icon, const QString &iconFallback, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setObscured(bool obscured);
    void setValidators(std::vector<Validator> validators);

    const QString &name() const { return _name; }
    std::optional<QString> value() const;
    // Runs the validators in order and shows the first failure; true when all pass.
    bool validate();
    QString errorText() const;
    QLineEdit *lineEdit() const { return _edit; }

    static Validator required();
    static Validator email();

private:
    void _showError(const std::optional<QString> &error);

    QString _name;
    QLabel *_label;
    QLabel *_icon;
    QLineEdit *_edit;
    QLabel *_error;
    std::vector<Validator> _validators;
    bool _edited = false;
};
