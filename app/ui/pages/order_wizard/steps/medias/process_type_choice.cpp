/*
 * Builds the cards from which the user picks a process type and reports the pick through the
 * callback. The constructor makes two buttons per type, one for the compact scrolling column and
 * one for the list handed to the responsive container. Both are recorded in one shared list, so
 * setBusy reaches them whichever layout is showing. A click only forwards the type: the owner
 * stores it and decides when the cards go busy and come back.
 */
#include "ui/pages/order_wizard/steps/medias/process_type_choice.h"

#include "platform/translations.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"
#include "ui/pages/order_wizard/wizard_form_shell.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/view_kit.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// As wide as the card's frame allows.
class ChoiceCard : public QPushButton {
public:
    // The height follows the button's own hint but does not drop below 140: a hint of 90 gives
    // 140, one of 180 stays 180.
    QSize sizeHint() const override { return {720, std::max(140, QPushButton::sizeHint().height())}; }
};
} // namespace

ProcessTypeChoice::ProcessTypeChoice(const QStringList &types, Choose choose, QWidget *parent)
    : QWidget(parent), _choose(std::move(choose))
{
    setObjectName(QStringLiteral("order-process-choice"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 0);
    layout->setSpacing(16);
    auto *heading = new FitLabel(qorb::tr(QStringLiteral("Please select the desired method for patient data acquisition:")));
    heading->setObjectName(QStringLiteral("order-process-choice-heading"));
    heading->setFit(2, 14, 22);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWeight(QFont::DemiBold);
    layout->addWidget(heading);

    auto *compactList = new QWidget;
    auto *compactColumn = new QVBoxLayout(compactList);
    compactColumn->setContentsMargins(0, 0, 0, 0);
    compactColumn->setSpacing(WizardFormShell::gap);
    QList<QWidget *> cards;
    for (const QString &type : types) {
        // A widget can sit in only one parent, so each layout needs a button of its own for the
        // same type.
        compactColumn->addWidget(_card(type));
        cards.append(_card(type));
    }
    compactColumn->addStretch(1);
    layout->addWidget(new ResponsiveMediaAcquisitionChoices(ViewKit::scroller(compactList), cards), 1);
}

QPushButton *ProcessTypeChoice::_card(const QString &type)
{
    // A type without an entry in the table keeps this default: no icon code, and the raw type
    // string as its label.
    ProductMediasWidget::ProcessType info{0, type};
    for (const auto &entry : ProductMediasWidget::processTypesInfo())
        if (entry.type == type)
            info = entry.info;
    auto *card = new ChoiceCard;
    card->setObjectName(ProductMediasWidget::processTypeSelectionKey(type));
    card->setAccessibleName(info.label);
    card->setMinimumHeight(140);
    card->setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(12);
    auto *icon = ViewKit::glyph(info.icon, 44, AppTheme::tokens().brand);
    // The icon and the label cover part of the button; letting mouse events through keeps a click
    // on them a click on the card.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *label = new QLabel(info.label);
    label->setFont(AppTheme::font(18, QFont::DemiBold));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label);
    connect(card, &QPushButton::clicked, this, [this, type] {
        if (_choose)
            _choose(type);
    });
    _cards.append(card);
    return card;
}

void ProcessTypeChoice::setBusy(bool busy)
{
    for (const auto &card : _cards)
        if (card)
            card->setEnabled(!busy);
}
