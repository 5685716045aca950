/*
 * Builds the closing card of an order: a title, an animation that plays once, an explanation and
 * two buttons made from one table. Each button carries a route and an argument, and a click hands
 * both to one leave step. That step closes the surrounding dialog first and then navigates on the
 * navigator given at construction, which may have gone by then.
 */
#include "ui/pages/order_wizard/order_done_page.h"

#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/lottie_view.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

OrderDonePage::OrderDonePage(qint64 orderId, Navigator *navigator, QWidget *parent)
    : QWidget(parent), _orderId(orderId), _navigator(navigator)
{
    setObjectName(QStringLiteral("orderDonePage"));
    setMaximumWidth(960);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#orderDonePage { background: white; border-radius: 20px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);

    auto *title = new FitLabel(qorb::tr(QStringLiteral("SUBMISSION DONE!")), this);
    title->setObjectName(QStringLiteral("orderDoneTitle"));
    title->setFit(1, 14, 30);
    title->setWeight(QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto *animation = new LottieView(QStringLiteral(":/assets/lottie/order_done.json"), this);
    animation->setObjectName(QStringLiteral("orderDoneAnimation"));
    animation->setFixedHeight(200);
    animation->setRepeat(false);
    animation->play();
    column->addWidget(animation);

    auto *text = new FitLabel(
        qorb::tr(QStringLiteral(
            "Your submission is complete. Our team will begin verifying the provided data and photos immediately. "
            "Please stay alert for any app notifications or emails, as we may need you to resend a photo or clarify "
            "details. This will help ensure that your order is processed as quickly and securely as possible.")),
        this);
    text->setObjectName(QStringLiteral("orderDoneText"));
    text->setFit(8, 10, 14);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addSpacing(20);

    // One row per button. The label serves as visible text and accessible name; the home row has
    // an empty argument, while the other carries the order id, so order 42 opens "/order" with 42.
    const struct {
        const char *objectName;
        QString label;
        char32_t icon;
        QString route;
        QVariant argument;
    } buttons[] = {
        {"orderDoneHome", qorb::tr(QStringLiteral("Go to Home")), 0xF015 /* house */, QStringLiteral("/"), {}},
        {"orderDoneViewOrder", qorb::tr(QStringLiteral("View Order")), Icons::fileLines, QStringLiteral("/order"),
         QVariant(orderId)},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(this);
        AppTheme::setTextWithIcon(button, b.icon, b.label, AppTheme::tokens().text);
        button->setObjectName(QString::fromLatin1(b.objectName));
        button->setAccessibleName(b.label);
        button->setMinimumHeight(44);
        // Copied because the click comes after the constructor has returned, when the table behind
        // `b` no longer exists.
        const QString route = b.route;
        const QVariant argument = b.argument;
        connect(button, &QPushButton::clicked, this, [this, route, argument] { _leave(route, argument); });
        column->addWidget(button);
        column->addSpacing(5);
    }
}

void OrderDonePage::_leave(const QString &route, const QVariant &argument)
{
    // Taken before the dialog closes, so what follows reads a local and not a member of a page
    // that may go away with its dialog. It turns null if the navigator is deleted meanwhile.
    const QPointer<Navigator> navigator = _navigator;
    closeDialog(this);
    // Without a navigator the click just closes the dialog. The predicate accepts "/" alone as the
    // route to stop at.
    if (navigator)
        navigator->pushNamedAndRemoveUntil(route, argument, [](const QString &name) { return name == QLatin1String("/"); });
}
