/*
 * Shows a card that tells which photo folder cannot be made and for what reason. Both texts are
 * put together once, in the constructor, from the given problem and the locale of that moment.
 * Nothing here updates them later, so a changed problem needs a new notice.
 */
#include "ui/widgets/home/photo_folder_notice.h"

#include "platform/translations.h"
#include "ui/start_folder_messages.h"
#include "ui/theme/app_theme.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

PhotoFolderNotice::PhotoFolderNotice(const FolderProblem &problem, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("photoFolderNotice"));
    AppTheme::setRole(this, "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);

    _heading = new QLabel(qorb::tr(QStringLiteral("Photos cannot be kept")), this);
    _heading->setObjectName(QStringLiteral("photoFolderNoticeHeading"));
    // Keeps QLabel from guessing the format and reading markup into the text.
    _heading->setTextFormat(Qt::PlainText);
    _heading->setWordWrap(true);
    AppTheme::setRole(_heading, "error");
    _heading->setFont(AppTheme::font(16, QFont::Bold));
    layout->addWidget(_heading);

    // With no folder named, the sentence without a path is used, so no colon is left with nothing
    // after it.
    const QString folder = problem.folder.isEmpty()
                               ? qorb::tr(QStringLiteral("The folder for photos cannot be made."))
                               : qorb::tr(QStringLiteral("The folder for photos cannot be made: {folder}"),
                                          {{QStringLiteral("folder"), QDir::toNativeSeparators(problem.folder)}});
    _details = new QLabel(folder + QLatin1Char('\n') + folderProblemReason(problem), this);
    _details->setObjectName(QStringLiteral("photoFolderNoticeDetails"));
    _details->setTextFormat(Qt::PlainText);
    _details->setWordWrap(true);
    // Lets the user select the path and the reason to copy them.
    _details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    AppTheme::setRole(_details, "body");
    layout->addWidget(_details);
    // Must follow the making of both labels, because text() reads them.
    setAccessibleName(text());
}

QString PhotoFolderNotice::text() const
{
    return _heading->text() + QLatin1Char('\n') + _details->text();
}
