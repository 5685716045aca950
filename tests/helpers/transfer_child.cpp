// Test helper: queues photo uploads on a transfer service and runs until every task
// has ended. Arguments: <record folder> <upload url> <photo folder> <cookie> <count>.
// A count of 0 queues nothing and only finishes what an earlier run left.
#include "platform/transfer/transfer_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace qorb;

namespace {

// Queues the numbered photos and decides from the service's records when to leave. Each status
// update is printed and followed by a check that at least the expected number of records exists
// and that all of them are final. A check queued before the event loop starts covers a run in
// which no further update comes.
bool allEnded(const TransferService &service, int expected)
{
    const auto records = service.allRecords();
    // With a count of 3 and two records, the run goes on even if both have ended. With a count of
    // 0 an empty list passes, because all_of is true for no elements.
    if (records.size() < expected)
        return false;
    return std::all_of(records.begin(), records.end(), [](const auto &r) { return isFinalTransferStatus(r.status); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: transfer_child <records> <url> <photos> <cookie> <count>\n");
        return 2;
    }
    const QString url = args[2];
    const QDir photos(args[3]);
    const QString cookie = args[4];
    const int count = args[5].toInt();

    TransferServiceOptions options;
    options.databaseDirectory = args[1];
    options.transferTimeout = std::chrono::seconds(5);
    options.retryDelay = [](int) { return std::chrono::milliseconds(50); };
    TransferService service(options);
    service.trackTasks();
    // The cookie comes from this provider and is not among the task's own headers set below.
    service.setHeaderProvider([cookie](const TransferTask &) {
        return std::optional<TransferPairs>(TransferPairs{{QStringLiteral("Cookie"), cookie}});
    });
    auto subscription = service.listenUpdates([&](const TransferUpdate &update) {
        // Null for an update that carries no status, which is neither printed nor checked.
        const auto *s = std::get_if<TransferStatusUpdate>(&update);
        if (!s)
            return;
        std::printf("status %s %s\n", qPrintable(s->task.taskId), qPrintable(transferStatusName(s->status)));
        std::fflush(stdout);
        if (allEnded(service, count))
            QCoreApplication::quit();
    });
    for (int id = 1; id <= count; ++id) {
        const QString name = QStringLiteral("%1.jpg").arg(id);
        TransferTask task;
        task.taskId = QString::number(id);
        task.url = url;
        task.fields = {{QStringLiteral("res_id"), task.taskId}};
        task.fileField = QStringLiteral("ufile");
        // The size is taken when the task is queued; QFileInfo gives 0 for a photo that does not
        // exist.
        task.headers = {{QStringLiteral("Known-Content-Length"), QString::number(QFileInfo(photos.filePath(name)).size())}};
        task.baseDirectory = QStringLiteral("/");
        task.directory = photos.absolutePath();
        task.filename = name;
        task.priority = 1;
        task.retries = 5;
        task.owner = QStringLiteral("A");
        if (!service.enqueue(task))
            return 3;
    }
    service.resumeFromBackground();
    // Runs once exec() has started, as a quit() before that would have no effect. It ends the
    // program when everything is already final.
    QTimer::singleShot(0, [&] {
        if (allEnded(service, count))
            QCoreApplication::quit();
    });
    const int rc = app.exec();
    std::printf("done\n");
    return rc;
}
