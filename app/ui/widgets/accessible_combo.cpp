#include "ui/widgets/accessible_combo.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTimer>

namespace {

constexpr const char *labelProperty = "qorbAccessibleLabel";
constexpr const char *installedProperty = "qorbAccessibleComboInstalled";

void updateName(QComboBox *combo)
{
    const QString value = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    combo->setAccessibleName(AccessibleCombo::nameFor(combo->property(labelProperty).toString(), value));
}

// An item selected without becoming the view's current one was chosen through the
// accessibility interface: keyboard and pointer move the current item with the selection.
void chooseSelectedItem(QComboBox *combo)
{
    QItemSelectionModel *selection = combo->view()->selectionModel();
    if (!selection)
        return;
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex chosen = selected.first();
    if (chosen == selection->currentIndex() || chosen.parent() != combo->rootModelIndex())
        return;
    const int row = chosen.row();
    combo->hidePopup();
    if (row == combo->currentIndex())
        return;
    combo->setCurrentIndex(row);
    emit combo->activated(row);
    emit combo->textActivated(combo->itemText(row));
}

// Qt names a drop-down after its current text on Linux (nothing while empty, twins when two
// share a value); this one is named "label: value" and otherwise behaves as Qt's own.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return combo()->accessibleName();
        case QAccessible::Value:
            return combo()->currentIndex() >= 0 ? combo()->currentText() : QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    // The list of items, as Qt's own drop-down offers it.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *comboFactory(const QString &, QObject *object)
{
    if (auto *combo = qobject_cast<QComboBox *>(object); combo && combo->property(installedProperty).toBool())
        return new ComboAccessible(combo);
    return nullptr;
}

} // namespace

namespace AccessibleCombo {

QString nameFor(const QString &label, const QString &value)
{
    if (value.isEmpty())
        return label;
    if (label.isEmpty())
        return value;
    return label + QStringLiteral(": ") + value;
}

void install(QComboBox *combo, const QString &label)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(comboFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Marked before anything asks for the drop-down's interface, so that ours is made.
    const bool again = combo->property(installedProperty).toBool();
    combo->setProperty(installedProperty, true);
    combo->setProperty(labelProperty, label);
    updateName(combo);
    if (again)
        return;
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { updateName(combo); });
    QObject::connect(combo->model(), &QAbstractItemModel::dataChanged, combo, [combo] { updateName(combo); });
    if (QItemSelectionModel *selection = combo->view()->selectionModel()) {
        // Checked once the selection's change is complete: the current item follows it then.
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, combo, [combo] {
            QTimer::singleShot(0, combo, [guard = QPointer<QComboBox>(combo)] {
                if (guard)
                    chooseSelectedItem(guard);
            });
        });
    }
}

void setLabel(QComboBox *combo, const QString &label)
{
    combo->setProperty(labelProperty, label);
    updateName(combo);
}

} // namespace AccessibleCombo
