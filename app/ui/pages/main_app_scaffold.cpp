/*
 * Shows the logo with a welcome text below it, centred in the page; the text is set at
 * construction and again at each change of locale.
 */
#include "ui/pages/main_app_scaffold.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/svg_picture.h"

#include <QLabel>
#include <QVBoxLayout>

MainAppScaffold::MainAppScaffold(QWidget *parent) : QWidget(parent), _title(new QLabel(this))
{
    setObjectName(QStringLiteral("mainAppScaffold"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    // This stretch and the equal one at the end share the spare height, which keeps logo and title
    // in the middle.
    layout->addStretch(1);
    layout->addWidget(new SvgPicture(QStringLiteral(":/assets/logo_black.svg"), 260, this), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    _title->setObjectName(QStringLiteral("homeTitle"));
    AppTheme::setRole(_title, "title");
    _title->setAlignment(Qt::AlignCenter);
    layout->addWidget(_title);
    layout->addStretch(1);
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    _retranslate();
}

void MainAppScaffold::_retranslate()
{
    _title->setText(qorb::tr(QStringLiteral("Welcome!")));
}
