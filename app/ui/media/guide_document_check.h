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

// Renders every page of `pdf` whole at the check's own size (the same on every screen) in
// the check program. The program is killed at its time limit, or at once when
// `owner` goes; it ends itself when this process goes.
QCoro::Task<GuideCheck> checkGuideDocument(QByteArray pdf, QPointer<QObject> owner);

// The check program: beside this code's file (libapp.so) or in its data/ folder; empty when
// it is in neither.
QString guideCheckProgram();

} // namespace qorb::media
