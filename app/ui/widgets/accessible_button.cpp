/*
 * Gives push buttons, check boxes and radio buttons an accessibility interface whose actions do
 * nothing while a modal dialog covers their window. After install() has registered buttonFactory,
 * Qt asks it when an object's interface is first needed, and a null answer leaves the object to
 * other factories. ButtonAccessible reads name, role and state from the live button at each query,
 * so they follow the widget. Only doAction() consults heldByModal(): a covered button is still
 * described and still lists its actions.
 */
#include "ui/widgets/accessible_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>

namespace {

// A label's text as read: the mnemonic marks taken out, "&&" read as "&".
QString withoutMnemonics(const QString &text)
{
    QString read;
    read.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a mark is copied without being examined, so in "R&&D" the second "&"
        // survives and the result is "R&D". A lone "&" at the very end marks nothing and is kept.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        read.append(text.at(i));
    }
    return read;
}

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
    }

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QAccessible::Role role() const override
    {
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        QString read;
        if (t == QAccessible::Name) {
            read = widget()->accessibleName();
            if (read.isEmpty())
                read = withoutMnemonics(button()->text());
        } else if (t == QAccessible::Accelerator) {
            const auto *push = qobject_cast<QPushButton *>(button());
            if (push && push->isDefault())
                read = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            else
                read = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        // Whatever came out empty falls back to Qt's answer: a kind of text not handled above, a
        // button with neither name nor label, or one without a mnemonic.
        return read.isEmpty() ? QAccessibleWidget::text(t) : read;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractButton *b = button();
        s.checkable = b->isCheckable();
        if (b->isChecked())
            s.checked = true;
        else if (const auto *box = qobject_cast<QCheckBox *>(b); box && box->checkState() == Qt::PartiallyChecked)
            s.checkStateMixed = true;
        s.pressed = b->isDown();
        if (const auto *push = qobject_cast<QPushButton *>(b); push && push->isDefault())
            s.defaultButton = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            // A radio button offers only the toggle, another checkable button both toggle and
            // press, a plain one only press. Disabled buttons keep just the base class's actions.
            if (role() == QAccessible::RadioButton) {
                names << toggleAction();
            } else {
                if (button()->isCheckable())
                    names << toggleAction();
                names << pressAction();
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        // Tested at the time of the request, since a dialog may have opened after the reader
        // fetched the action names. The base class's actions, such as taking the focus, are held
        // back too.
        if (!widget()->isEnabled() || AccessibleButton::heldByModal(widget()))
            return;
        if (action == pressAction())
            button()->animateClick();
        else if (action == toggleAction())
            button()->toggle();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction())
            return {button()->shortcut().toString()};
        return {};
    }
};

// Asked once per class of the object's ancestry, most derived first: answering at the names
// Qt's own interface answers at leaves tool buttons and the program's other interfaces alone.
QAccessibleInterface *buttonFactory(const QString &className, QObject *object)
{
    static const QStringList names{QStringLiteral("QPushButton"), QStringLiteral("QCheckBox"),
                                   QStringLiteral("QRadioButton"), QStringLiteral("QAbstractButton")};
    auto *button = qobject_cast<QAbstractButton *>(object);
    // A tool button is a QAbstractButton as well, so the last of the names would match it without
    // this cast.
    if (!button || !names.contains(className) || qobject_cast<QToolButton *>(button))
        return nullptr;
    if (const auto *push = qobject_cast<QPushButton *>(button); push && push->menu())
        return nullptr;
    return new ButtonAccessible(button);
}

} // namespace

namespace AccessibleButton {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

bool heldByModal(const QWidget *w)
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    // parentWidget() crosses window borders, so the walk climbs from window to owner. With dialog
    // D open over M, a popup of D reaches D and is free, while M never meets D and goes on to the
    // checks below.
    const QWidget *window = w->window();
    // The dialog's own windows (its popups, a dialog opened over it) lie over it, not beneath.
    for (const QWidget *p = window; p; p = p->parentWidget()) {
        if (p == modal)
            return false;
    }
    if (modal->windowModality() != Qt::WindowModal)
        return true;
    // A window-modal dialog holds the windows it was opened over only.
    for (const QWidget *p = modal->parentWidget(); p; p = p->parentWidget()) {
        if (p->window() == window)
            return true;
    }
    return false;
}

} // namespace AccessibleButton
