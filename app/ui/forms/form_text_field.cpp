/*
 * Stacks a label, an icon with its input and an error line, and checks the input on request. The
 * first change of the text marks the field as edited, and no code here takes that mark back; until
 * then value() gives none. validate() hands that value to the validators and passes the outcome to
 * _showError(), which updates the error line, the look of the input and its accessible description
 * together. Typing alone does not check again, so a shown error stays until the next validate().
 */
#include "ui/forms/form_text_field.h"

#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

FormTextField::FormTextField(const QString &name, char32_t icon, const QString &iconFallback, QWidget *parent)
    : QWidget(parent), _name(name), _label(new QLabel(this)), _icon(new QLabel(this)), _edit(new QLineEdit(this)),
      _error(new QLabel(this))
{
    setObjectName(name);
    _edit->setObjectName(name + QStringLiteral("_input"));
    _label->setObjectName(name + QStringLiteral("_label"));
    _error->setObjectName(name + QStringLiteral("_error"));
    AppTheme::setRole(_label, "fieldLabel");
    AppTheme::setRole(_error, "fieldError");
    AppTheme::setRole(_icon, "icon");
    AppTheme::setIcon(_icon, icon, iconFallback, 18);
    _icon->setFixedWidth(28);
    _icon->setAlignment(Qt::AlignCenter);
    if (!AppTheme::hasIconFont())
        _icon->hide();
    _label->setBuddy(_edit);
    _error->setWordWrap(true);
    _error->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(_label);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(_icon);
    row->addWidget(_edit, 1);
    layout->addLayout(row);
    layout->addWidget(_error);

    // Any change counts as input, also text set by assistive tools through accessibility.
    connect(_edit, &QLineEdit::textChanged, this, [this] { _edited = true; });
}

void FormTextField::setLabel(const QString &label)
{
    _label->setText(label);
    _edit->setAccessibleName(label);
}

void FormTextField::setObscured(bool obscured)
{
    _edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

void FormTextField::setValidators(std::vector<Validator> validators)
{
    _validators = std::move(validators);
}

std::optional<QString> FormTextField::value() const
{
    // Text typed and deleted again gives an empty string, not none.
    if (!_edited)
        return std::nullopt;
    return _edit->text();
}

bool FormTextField::validate()
{
    const auto v = value();
    for (const auto &validator : _validators) {
        if (auto error = validator(v)) {
            _showError(error);
            return false;
        }
    }
    _showError(std::nullopt);
    return true;
}

QString FormTextField::errorText() const
{
    // isHidden() asks for the label's own state, so the error is found even while the window
    // around it is not shown.
    return _error->isHidden() ? QString() : _error->text();
}

void FormTextField::_showError(const std::optional<QString> &error)
{
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    _edit->setProperty("invalid", error.has_value());
    // A style sheet does not look at a changed property by itself; polishing again applies the
    // rules that depend on "invalid".
    _edit->style()->unpolish(_edit);
    _edit->style()->polish(_edit);
    _edit->setAccessibleDescription(error.value_or(QString()));
}

FormTextField::Validator FormTextField::required()
{
    return [](const std::optional<QString> &value) -> std::optional<QString> {
        if (!value || value->trimmed().isEmpty())
            return QStringLiteral("This field cannot be empty.");
        return std::nullopt;
    };
}

FormTextField::Validator FormTextField::email()
{
    return [](const std::optional<QString> &value) -> std::optional<QString> {
        static const QRegularExpression pattern(
            QStringLiteral(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,}$)"));
        // Left empty is no error here, so an optional address passes; add required() to demand
        // one.
        if (!value || value->isEmpty())
            return std::nullopt;
        if (!pattern.match(*value).hasMatch())
            return QStringLiteral("This field requires a valid email address.");
        return std::nullopt;
    };
}
