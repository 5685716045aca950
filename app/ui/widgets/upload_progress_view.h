#pragma once

// Usage:
//   auto *progress = new UploadProgressView(orderStepMediaManager().uploadsUpdatesStream(),
//                                           [](const qorb::TransferTask &t) { return isClassic(t); });
//   // the retake screens: UploadProgressView::Form::plain (no pause or cancel)
// The running uploads of a transfer update stream: a collapsed line "Uploads finished: {n}/{total}" (files
// finished of the files seen) over an overall bar, and, expanded, one row per file
// ("{filename}", its bar) for at most 20 files. A file leaves the list once it ends; a
// finished file that is sent again, or that the backend turns out to lack, no longer counts
// as finished.
// The full form adds pause and cancel buttons to each row when the host gives them an
// action; without one they are not shown.

#include "platform/broadcast_stream.h"
#include "platform/transfer/transfer_types.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class UploadProgressView : public QWidget {
    Q_OBJECT
public:
    enum class Form { full, plain };
    struct Actions {
        std::function<void(const qorb::TransferTask &)> pause;
        std::function<void(const qorb::TransferTask &)> cancel;
    };
    using Filter = std::function<bool(const qorb::TransferTask &)>;

    static constexpr int kMaxFiles = 20;

    UploadProgressView(qorb::BroadcastStream<qorb::TransferUpdate> &updates, Filter filter, Form form = Form::full,
                       Actions actions = {}, QWidget *parent = nullptr);

    // Files finished and files seen since the view was built.
    int finishedCount() const { return _finished; }
    int totalCount() const { return _finished + int(_files.size()); }
    // The files listed (at most kMaxFiles), in the order they first reported.
    QStringList listedFiles() const;
    bool isExpanded() const { return _expanded; }
    // What the view's uploads belong to, added to the toggle's accessible name so that
    // several views on one screen stay apart.
    void setSubject(const QString &subject);
    void setExpanded(bool expanded);
    // Applies one update as if it came from the stream.
    void apply(const qorb::TransferUpdate &update);
    // Finished files that the backend shows it lacks: they no longer count, as failed ones.
    void forgetFinished(const QSet<QString> &taskIds);

private:
    struct File {
        qorb::TransferTask task;
        double progress = 0.0;
        bool paused = false;
    };
    void _rebuildRows();
    void _refreshSummary();

    Filter _filter;
    Form _form;
    Actions _actions;
    qorb::Subscription _subscription;
    QList<File> _files;
    int _finished = 0;
    QSet<QString> _finishedIds;
    bool _expanded = false;
    QString _subject;

    QLabel *_summary;
    QProgressBar *_overall;
    QPushButton *_toggle;
    QWidget *_rows;
    QVBoxLayout *_rowsLayout;
};
