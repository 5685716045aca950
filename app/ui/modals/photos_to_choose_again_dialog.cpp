/*
 * Builds the notice that lists photos lost when the program closed and shows it as a dismissible
 * dialog. The view turns the titles into one text label and adds a single button that closes the
 * dialog. The coroutine checks that there is something to show and somewhere to show it, then
 * stays suspended until the dialog ends.
 */
#include "ui/modals/photos_to_choose_again_dialog.h"

#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PhotosToChooseAgainView::PhotosToChooseAgainView(const QStringList &titles, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("photosToChooseAgain"));
    setMinimumWidth(480);
    setMaximumWidth(640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);

    auto *title = new QLabel(qorb::tr(QStringLiteral("Photos not saved")), this);
    title->setObjectName(QStringLiteral("photosToChooseAgainTitle"));
    title->setFont(AppTheme::font(20, QFont::Bold));
    title->setWordWrap(true);
    layout->addWidget(title);
    QStringList lines;
    // An untitled photo still gets its own line, so {"Front", ""} gives two lines: one naming
    // Front, one generic.
    for (const QString &photo : titles)
        lines << (photo.isEmpty()
                      ? qorb::tr(QStringLiteral("A photo was not saved before the program closed. Please choose it again."))
                      : qorb::tr(QStringLiteral("The photo \"{photo}\" was not saved before the program closed. Please "
                                                "choose it again."),
                                 {{QStringLiteral("photo"), photo}}));
    _text = new QLabel(lines.join(QLatin1Char('\n')), this);
    _text->setObjectName(QStringLiteral("photosToChooseAgainText"));
    // Titles are shown literally: with QLabel's automatic format detection, one containing tags
    // could be rendered as rich text.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setAccessibleName(_text->text());
    layout->addWidget(_text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(qorb::tr(QStringLiteral("Ok")), this);
    ok->setObjectName(QStringLiteral("photosToChooseAgainOk"));
    ok->setAccessibleName(ok->text());
    AppTheme::setRole(ok, "primary");
    connect(ok, &QPushButton::clicked, this, [this] { closeDialog(this); });
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // Giving the view focus puts it on the button, so the keyboard can close the dialog at once.
    setFocusProxy(ok);
}

QCoro::Task<void> showPhotosToChooseAgain(QPointer<QWidget> context, QStringList titles)
{
    // The QPointer reads as null once its widget is destroyed, so a late call ends here without
    // building a view.
    if (!context || titles.isEmpty())
        co_return;
    co_await openDialog<QVariant>(context, new PhotosToChooseAgainView(titles), DialogOptions{.isDismissible = true});
}
