/*
 * Stacks a title bar over a page body without gaps: the body takes the height the bar leaves, and
 * the title takes the width the tools leave.
 */
#include "ui/pages/orders/conversation/titled_page.h"

#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TitledPage::TitledPage(const QString &title, QWidget *body, QWidget *tools, QWidget *parent)
    : QWidget(parent), _title(new QLabel(title)), _body(body)
{
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pageTitleBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 4, 20, 8);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setFont(AppTheme::font(20, QFont::Bold));
    // Titles contain order and cover names, so plain text keeps Qt from reading a character such
    // as < as markup.
    _title->setTextFormat(Qt::PlainText);
    barLayout->addWidget(_title, 1);
    if (tools)
        barLayout->addWidget(tools);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
}

QString TitledPage::title() const
{
    return _title->text();
}
