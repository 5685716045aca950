#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

// Base of every order wizard step page. The frame keeps each page alive for the whole
// wizard and drives it through validateStep, isDirty and save; save never throws, it
// answers false after logging (and telling the user, where that matters).
class OrderStepWizardPage : public QWidget {
    Q_OBJECT
public:
    // Runs the frame's next-step action; completes when that action has.
    using RequestNextStep = std::function<QCoro::Task<void>()>;

    explicit OrderStepWizardPage(RequestNextStep onRequestNextStep = {}, QWidget *parent = nullptr)
        : QWidget(parent), _onRequestNextStep(std::move(onRequestNextStep))
    {
    }

    virtual bool validateStep() { return true; }
    // True while the input differs from what was last saved (and before any save).
    virtual bool isDirty() const = 0;
    virtual QCoro::Task<bool> save() = 0;

    const RequestNextStep &onRequestNextStep() const { return _onRequestNextStep; }

private:
    RequestNextStep _onRequestNextStep;
};
