#pragma once

// Opens a guide document in the check program (a process of its own with a heap and a time
// limit) before the viewer in this process is given it: a document that would take the
// program's memory or time (a page tree of a billion pages, a compressed stream that inflates
// to gigabytes, thousands of pages) is refused there.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qorb::media {

struct GuideCheck {
    bool accepted = false;
    int pages = 0;
    // Why the document was refused, for the log.
    QString failure;
};

// Renders every page of `pdf` at `width` pixels in the check program. The program is killed
// at its time limit, or at once when `owner` goes.
QCoro::Task<GuideCheck> checkGuideDocument(QByteArray pdf, int width, QPointer<QObject> owner);

// The check program: beside this code's file or in its data/ folder.
QString guideCheckProgram();

} // namespace qorb::media
