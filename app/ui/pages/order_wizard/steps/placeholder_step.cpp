/*
 * Shows a centred title and nothing to fill in. The first save() sets the flag that isDirty()
 * reads, so from then on the page no longer counts as dirty.
 */
#include "ui/pages/order_wizard/steps/placeholder_step.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderStep::PlaceholderStep(const QString &title, RequestNextStep onRequestNextStep, QWidget *parent)
    : OrderStepWizardPage(std::move(onRequestNextStep), parent)
{
    setObjectName(QStringLiteral("placeholderStep"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

QCoro::Task<bool> PlaceholderStep::save()
{
    _saved = true;
    co_return true;
}
