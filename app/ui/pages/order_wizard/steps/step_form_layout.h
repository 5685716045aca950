#pragma once

#include "ui/pages/order_wizard/wizard_form_shell.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// Keeps a step's controls in a WizardFormShell: on compact windows one scrolling column
// (20 from the top and sides, 30 after every control, with headings where given), else the
// wide items. The same controls move between the two when the window class changes, and
// keep the keyboard focus and their tab order.
class StepFormLayout : public QWidget {
    Q_OBJECT
public:
    explicit StepFormLayout(QWidget *parent = nullptr);

    // `compactHeadings`: a heading shown, in the compact column only, before the item of
    // that index (or at the end for the index items.size()).
    void setItems(const QList<WizardFormItem> &items, const QMap<int, QString> &compactHeadings = {});
    WizardFormShell *shell() const { return _shell; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QVBoxLayout *_layout;
    QPointer<WizardFormShell> _shell;
    bool _compact = false;
    bool _placeQueued = false;
    QList<WizardFormItem> _items;
    QMap<int, QString> _headings;
};
