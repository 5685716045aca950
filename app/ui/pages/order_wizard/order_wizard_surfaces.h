#pragma once

// Shared views of the order wizard:
//   auto *footer = new ResponsiveOrderWizardFooter(this);
//   footer->setState({current, highestSaved, count, label});
//   connect(footer, &ResponsiveOrderWizardFooter::stepSelected, ...);
// Its buttons take presses once the step it shows has been shown (StepPressGate).
//   const auto declined = co_await openDialog<bool>(this, ResponsiveOrderWizardConfirmationDialog::create());
// WizardAlert is a titled question whose buttons close its dialog with their value.

#include "ui/widgets/step_press_gate.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class FitLabel;

class ResponsiveOrderWizardFooter : public QWidget {
    Q_OBJECT
public:
    struct State {
        int currentStep = 0;
        int highestSavedStep = -1;
        int stepCount = 0;
        QString label;
    };
    explicit ResponsiveOrderWizardFooter(QWidget *parent = nullptr);
    void setState(const State &state);
    const State &state() const { return _state; }
    // Holds presses on the new step's page when a press of the footer changed the step.
    void holdStep(QWidget *page) const { _gate.holdStep(page); }

    static QString stepActionKey(int step);
    // Whether the dot of that step can be chosen in the given state.
    static bool isDotTappable(const State &state, int step);

Q_SIGNALS:
    void backRequested();
    void nextRequested();
    void stepSelected(int step);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layoutContent();

    State _state;
    StepPressGate _gate;
    QWidget *_content;
    QPushButton *_back;
    QPushButton *_next;
    FitLabel *_label;
    QWidget *_dotsBox;
    QHBoxLayout *_dots;
};

// A centred dialog view, at most 560 wide: title, scrolling text, and buttons that each
// close the dialog with their value. Buttons are given as (object name, label, value).
class WizardAlert : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString objectName;
        QString label;
        QVariant value;
    };
    WizardAlert(const QString &title, const QString &text, const QList<Button> &buttons, QWidget *parent = nullptr);
    // The button that has the focus and answers Enter when the dialog opens (by object name).
    void setDefaultButton(const QString &objectName);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QPushButton> _default;
};

class ResponsiveOrderWizardConfirmationDialog {
public:
    static constexpr const char *declineKey = "order-wizard-confirm-request";
    static constexpr const char *confirmKey = "order-wizard-confirm-request-action";
    // Closes with true for "No" and false for "Confirm request".
    static WizardAlert *create();
};

// The header of both wizards: collapsed, a light toolbar 56 high with the title on one
// line; expanded, a dark bar `expandedHeight` high with the large white title.
void applyWizardHeader(QWidget *header, QLabel *title, QLabel *toolbarTitle, QPushButton *close, bool collapsed,
                       int expandedHeight);

QString tabletCameraPostureUnavailableMessage();
QString tabletCameraOrientationMessage();
