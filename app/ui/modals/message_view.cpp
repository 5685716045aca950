/*
 * Shows a title, a text and one closing button, and blocks the caller until the dialog around them
 * has ended. The button closes through closeDialog, which completes the task that
 * showMessageAndWait is waiting for.
 */
#include "ui/modals/message_view.h"

#include "ui/modals/open_dialog.h"
#include "ui/theme/app_theme.h"

#include <QCoro/QCoroTask>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MessageView::MessageView(const QString &title, const QString &text, const QString &buttonLabel, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("messageView"));
    setWindowTitle(title);
    setMinimumWidth(480);
    setMaximumWidth(640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);

    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("messageTitle"));
    _title->setFont(AppTheme::font(20, QFont::Bold));
    // Plain text keeps characters such as < and & as they are, where Qt's automatic detection
    // could take them for markup.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    layout->addWidget(_title);

    _text = new QLabel(text, this);
    _text->setObjectName(QStringLiteral("messageText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setAccessibleName(text);
    layout->addWidget(_text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(buttonLabel, this);
    close->setObjectName(QStringLiteral("messageButton"));
    close->setAccessibleName(buttonLabel);
    close->setDefault(true);
    AppTheme::setRole(close, "primary");
    // The value true is not read by showMessageAndWait; closing by button or by Esc ends the wait
    // alike.
    connect(close, &QPushButton::clicked, this, [this] { closeDialog(this, true); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setFocusProxy(close);
}

void showMessageAndWait(MessageView *view)
{
    // waitFor runs a nested event loop until the task completes, so other code can run before this
    // returns. The null context makes the dialog application-modal and centres it on the primary
    // screen.
    QCoro::waitFor(openDialogValue(nullptr, view, DialogOptions{.isDismissible = true}));
}
