/*
 * Follows a stream of transfer updates and shows how many uploads have finished, an overall bar
 * and, when expanded, a row per running file. An update goes through apply, which checks the
 * filter, moves the file between the running list and the finished ids, and then refreshes the
 * summary. Rows are thrown away and built anew instead of being changed, and only while expanded.
 * _finished must stay equal to the size of _finishedIds, so the two change together.
 */
#include "ui/widgets/upload_progress_view.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using qorb::TransferStatus;

namespace {

// Paused is not an end: such a file stays listed.
bool hasEnded(TransferStatus status)
{
    return status == TransferStatus::complete || status == TransferStatus::failed || status == TransferStatus::canceled
           || status == TransferStatus::notFound;
}

QProgressBar *bar(double fraction, const QString &name)
{
    auto *progress = new QProgressBar;
    progress->setRange(0, 1000);
    // A fraction of 0.25 becomes 250 of 1000. The clamp is needed because QProgressBar ignores a
    // value outside its range and would keep the old one.
    progress->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setAccessibleName(name);
    return progress;
}

} // namespace

UploadProgressView::UploadProgressView(qorb::BroadcastStream<qorb::TransferUpdate> &updates, Filter filter, Form form,
                                       Actions actions, QWidget *parent)
    : QWidget(parent), _filter(std::move(filter)), _form(form), _actions(std::move(actions)),
      _summary(new QLabel(this)), _overall(new QProgressBar(this)), _toggle(new QPushButton(this)),
      _rows(new QWidget(this)), _rowsLayout(new QVBoxLayout(_rows))
{
    setObjectName(QStringLiteral("upload-progress-view"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    _summary->setObjectName(QStringLiteral("upload-progress-summary"));
    _summary->setFont(AppTheme::font(16, QFont::DemiBold));
    header->addWidget(_summary);
    header->addStretch(1);
    _toggle->setObjectName(QStringLiteral("upload-progress-toggle"));
    connect(_toggle, &QPushButton::clicked, this, [this] { setExpanded(!_expanded); });
    header->addWidget(_toggle);
    layout->addLayout(header);
    _overall->setObjectName(QStringLiteral("upload-progress-overall"));
    _overall->setRange(0, 1000);
    _overall->setTextVisible(false);
    _overall->setFixedHeight(8);
    layout->addWidget(_overall);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(6);
    layout->addWidget(_rows);
    _rows->hide();
    // Comes after the widgets are set up, because apply writes to them.
    _subscription = updates.listen([this](const qorb::TransferUpdate &update) { apply(update); });
    _refreshSummary();
    setExpanded(false);
}

QStringList UploadProgressView::listedFiles() const
{
    QStringList out;
    for (int i = 0; i < std::min(int(_files.size()), kMaxFiles); ++i)
        out << _files[i].task.filename;
    return out;
}

void UploadProgressView::setSubject(const QString &subject)
{
    _subject = subject;
    // Applies the same state again, which puts the new subject into the toggle's accessible name.
    setExpanded(_expanded);
}

void UploadProgressView::setExpanded(bool expanded)
{
    _expanded = expanded;
    _toggle->setText(expanded ? qorb::tr(QStringLiteral("Hide uploads")) : qorb::tr(QStringLiteral("Show uploads")));
    _toggle->setAccessibleName(_subject.isEmpty() ? _toggle->text() : _toggle->text() + QLatin1Char(' ') + _subject);
    _rows->setVisible(expanded);
    if (expanded)
        _rebuildRows();
}

// An end for a file that is not listed is ignored, so a repeated complete report cannot count
// twice. A complete file moves from the list to the finished count and leaves the total as it was:
// with one finished and two running, 1/3 becomes 2/3. A file that failed, was canceled or was not
// found just leaves, giving 1/2.
void UploadProgressView::apply(const qorb::TransferUpdate &update)
{
    const qorb::TransferTask &task = std::visit([](const auto &u) -> const qorb::TransferTask & { return u.task; }, update);
    if (_filter && !_filter(task))
        return;
    auto found = std::find_if(_files.begin(), _files.end(), [&](const File &f) { return f.task.taskId == task.taskId; });
    // A finished file that is sent again is no longer finished.
    auto list = [this, &task](double progress, bool paused) {
        if (_finishedIds.remove(task.taskId))
            --_finished;
        _files.append(File{task, progress, paused});
    };
    if (const auto *status = std::get_if<qorb::TransferStatusUpdate>(&update)) {
        if (hasEnded(status->status)) {
            if (found != _files.end()) {
                // found is invalid after this erase, and after the append in list, so nothing
                // further down may use it.
                _files.erase(found);
                if (status->status == TransferStatus::complete) {
                    ++_finished;
                    _finishedIds.insert(task.taskId);
                }
            }
        } else if (found == _files.end()) {
            list(0.0, status->status == TransferStatus::paused);
        } else {
            found->paused = status->status == TransferStatus::paused;
        }
    } else {
        const auto &progress = std::get<qorb::TransferProgressUpdate>(update);
        if (found == _files.end())
            list(progress.progress, false);
        else
            found->progress = progress.progress;
    }
    _refreshSummary();
    if (_expanded)
        _rebuildRows();
}

// Ids that do not count as finished are passed over. Each id removed lowers both counts by one,
// from 3/5 to 2/4; the rows need no rebuild, as finished files have none.
void UploadProgressView::forgetFinished(const QSet<QString> &taskIds)
{
    const int before = _finished;
    for (const QString &id : taskIds) {
        if (_finishedIds.remove(id))
            --_finished;
    }
    if (_finished != before)
        _refreshSummary();
}

void UploadProgressView::_refreshSummary()
{
    // The two templates are shown as they stand, the count after its caption.
    const QString count = QStringLiteral("{n}/{total}")
                              .replace(QLatin1String("{n}"), QString::number(_finished))
                              .replace(QLatin1String("{total}"), QString::number(totalCount()));
    const QString text = qorb::tr(QStringLiteral("Uploads finished")) + QStringLiteral(": ") + count;
    _summary->setText(text);
    _summary->setAccessibleName(text);
    // A finished file counts as 1 and a running one as its fraction: one finished with two at 0.5
    // and 0.25 gives 1.75 / 3, or 583 of 1000. With no files the bar stands at 0, which avoids a
    // division by zero.
    double sum = _finished;
    for (const File &file : _files)
        sum += file.progress;
    _overall->setValue(totalCount() ? int(sum / totalCount() * 1000) : 0);
    _overall->setAccessibleName(qorb::tr(QStringLiteral("Upload progress")));
}

void UploadProgressView::_rebuildRows()
{
    // takeAt hands the item over, so it is deleted here. Its widget goes through deleteLater,
    // because a rebuild may start from a click on one of its own buttons; it is hidden at once so
    // that old and new rows do not show together.
    while (QLayoutItem *item = _rowsLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const int shown = std::min(int(_files.size()), kMaxFiles);
    for (int i = 0; i < shown; ++i) {
        const File file = _files[i];
        const QString name = QStringLiteral("{filename}").replace(QLatin1String("{filename}"), file.task.filename);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("upload-progress-file"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(name);
        label->setMinimumWidth(160);
        rowLayout->addWidget(label);
        rowLayout->addWidget(bar(file.progress, name), 1);
        if (_form == Form::full) {
            // Copied into the lambdas, so a button still acts on its own task after the list has
            // changed.
            const qorb::TransferTask task = file.task;
            if (_actions.pause) {
                auto *pause = new QPushButton(file.paused ? qorb::tr(QStringLiteral("Resume")) : qorb::tr(QStringLiteral("Pause")));
                pause->setAccessibleName(pause->text() + QLatin1Char(' ') + name);
                connect(pause, &QPushButton::clicked, this, [this, task] { _actions.pause(task); });
                rowLayout->addWidget(pause);
            }
            if (_actions.cancel) {
                auto *cancel = new QPushButton(qorb::tr(QStringLiteral("Cancel")));
                cancel->setAccessibleName(cancel->text() + QLatin1Char(' ') + name);
                connect(cancel, &QPushButton::clicked, this, [this, task] { _actions.cancel(task); });
                rowLayout->addWidget(cancel);
            }
        }
        _rowsLayout->addWidget(row);
        row->show();
    }
}
