/*
 * Hands a web address to the browser launcher and falls back to a dialog when the launch throws.
 * openAddressOrShow logs the error, then opens an UnopenedAddressView through openDialog, and the
 * view's Ok button ends that dialog through closeDialog. The view keeps the whole address
 * selected, both at first and after each copy, so the keyboard shortcut works as well as the
 * button.
 */
#include "ui/modals/address_dialog.h"

#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/url_launcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAddressDialog, "qorb.ui.address_dialog")

UnopenedAddressView::UnopenedAddressView(const QString &address, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unopenedAddress"));
    setMinimumWidth(480);
    setMaximumWidth(640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);

    auto *title = new QLabel(qorb::tr(QStringLiteral("The web page could not be opened")), this);
    title->setObjectName(QStringLiteral("unopenedAddressTitle"));
    title->setFont(AppTheme::font(20, QFont::Bold));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *text = new QLabel(
        qorb::tr(QStringLiteral("No browser opened it. Copy the address and open it in a browser.")), this);
    text->setObjectName(QStringLiteral("unopenedAddressText"));
    text->setWordWrap(true);
    layout->addWidget(text);

    auto *caption = new QLabel(qorb::tr(QStringLiteral("Web address")), this);
    _address = new QLineEdit(address, this);
    _address->setObjectName(QStringLiteral("unopenedAddressField"));
    _address->setReadOnly(true);
    _address->setAccessibleName(caption->text());
    caption->setBuddy(_address);
    layout->addWidget(caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(_address, 1);
    _copy = new QPushButton(qorb::tr(QStringLiteral("Copy address")), this);
    _copy->setObjectName(QStringLiteral("unopenedAddressCopy"));
    _copy->setAccessibleName(_copy->text());
    AppTheme::setRole(_copy, "secondary");
    row->addWidget(_copy);
    layout->addLayout(row);
    // Stays hidden until the first copy, and a hidden widget takes no room in the layout.
    auto *copied = new QLabel(this);
    copied->setObjectName(QStringLiteral("unopenedAddressCopied"));
    AppTheme::setRole(copied, "muted");
    copied->hide();
    layout->addWidget(copied);
    // The label is captured as a plain pointer: it is a child of this view, and the connection
    // ends with the view, so the pointer cannot outlive it.
    connect(_copy, &QPushButton::clicked, this, [this, copied] {
        // Copies the full address, whatever part of it the user has selected.
        QGuiApplication::clipboard()->setText(_address->text());
        copied->setText(qorb::tr(QStringLiteral("Address copied")));
        copied->setAccessibleName(copied->text());
        copied->show();
        _selectFromStart();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(qorb::tr(QStringLiteral("Ok")), this);
    ok->setObjectName(QStringLiteral("unopenedAddressOk"));
    ok->setAccessibleName(ok->text());
    AppTheme::setRole(ok, "primary");
    // Closes with an empty value, which openAddressOrShow ignores: Ok and Esc mean the same here.
    connect(ok, &QPushButton::clicked, this, [this] { closeDialog(this); });
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    _selectFromStart();
    // Focus given to the view lands in the field, where the address is already selected.
    setFocusProxy(_address);
}

// All of it selected, ready to copy, with the cursor at its start so that the scheme shows.
void UnopenedAddressView::_selectFromStart()
{
    // A negative length selects backwards and leaves the cursor where the selection ends. For 20
    // characters this is setSelection(20, -20): cursor at 0, all selected. An empty address gives
    // (0, 0) and selects nothing.
    _address->setSelection(int(_address->text().size()), -int(_address->text().size()));
}

// Both parameters are taken by value because the coroutine outlives the caller's expression. The
// QPointer turns null if the widget is destroyed while the launch is awaited.
QCoro::Task<void> openAddressOrShow(QPointer<QWidget> context, QString address)
{
    try {
        co_await UrlLauncher::launch(address);
        co_return;
    } catch (const std::exception &e) {
        qCWarning(lcAddressDialog).noquote() << e.what();
    }
    // Reached only after a failed launch. The dialog is opened here because co_await is not
    // allowed inside a catch handler.
    if (!context)
        co_return;
    co_await openDialog<QVariant>(context, new UnopenedAddressView(address), DialogOptions{.isDismissible = true});
}
