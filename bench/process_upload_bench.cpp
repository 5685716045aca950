// A 50 MB file into an order-process slot through OrderProcessFileUploadManager
// (copy into the managed folder, then prepare, upload and the settling read), beside
// curl -F posting the same file to the same endpoint after its own prepare.
#include "flavors/flavor.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/backend_rpc_client.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 fileSize = 50LL * 1024 * 1024;
constexpr qint64 lineId = 1;
constexpr qint64 slotId = 101;

QByteArray run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    F::appFlavor = Flavor::flavor_dev_local;

    QProcess server;
    server.start(QStringLiteral(QORB_DEVSERVER_PATH), {QStringLiteral("--port"), QStringLiteral("0"),
                                                          QStringLiteral("--data"), QStringLiteral(QORB_DEVSERVER_DATA)});
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "devserver did not start\n");
        return 1;
    }
    const QByteArray line = server.readAllStandardOutput();
    const QString base =
        QStringLiteral("http://127.0.0.1:%1").arg(line.mid(line.indexOf("PORT ") + 5).trimmed().toInt());
    BackendRpcClient client(base);
    QCoro::waitFor(client.signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo")));
    const QString sessionId = client.currentSession()->id;

    const QString source = home.filePath(QStringLiteral("scan.stl"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, 'x');
        for (qint64 written = 0; written < fileSize; written += block.size())
            f.write(block);
    }

    auto sessionProvider = [sessionId] { return std::optional<QString>(sessionId); };
    OrderWizardManager wizard;
    ManagedUploadFileStore files(home.filePath(QStringLiteral("managed")));
    OrderProcessFileUploadManager manager(std::make_unique<HttpOrderProcessFileUploadApi>(
                                              std::make_unique<QNetworkAccessManager>(), QUrl(base), sessionProvider),
        files, sessionProvider, {}, {}, wizard);

    const ExecutionSnapshot snapshot = QCoro::waitFor(manager.retrieveSnapshot(lineId));
    const ExecutionSlot slot = *snapshot.findSlot(slotId);
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(manager.selectFile(source, lineId, QStringLiteral("scan.stl"), slot));
    const double selectMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    QCoro::waitFor(manager.submitSelected(lineId, slot));
    const double submitMs = timer.nsecsElapsed() / 1e6;
    const bool accepted = manager.slotStatuses().value().value(slotId) == OrderProcessFileUploadSlotStatus::accepted;

    // The floor: curl posting the same file after a prepare of its own (slot 102 takes
    // another file; the devserver accepts a new prepare for it).
    const QString cookie = QStringLiteral("Cookie: session_id=") + sessionId;
    const QString slotBase = base + QStringLiteral("/web/app/order_process_slot/102/");
    const Json prepared = Json::parse(run({QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
        QStringLiteral("-H"), cookie, slotBase + QStringLiteral("prepare")}).toStdString());
    timer.restart();
    const QByteArray curlReply = run({QStringLiteral("-s"), QStringLiteral("-H"), cookie, QStringLiteral("-F"),
        QStringLiteral("token=") + QString::fromStdString(prepared.value("token", std::string())), QStringLiteral("-F"),
        QStringLiteral("generation=%1").arg(prepared.value("generation", 0)), QStringLiteral("-F"),
        QStringLiteral("ufile=@") + source + QStringLiteral(";type=application/octet-stream"),
        slotBase + QStringLiteral("upload")});
    const double curlMs = timer.nsecsElapsed() / 1e6;

    std::printf("file: %lld MB\n", fileSize / (1024 * 1024));
    std::printf("manager select (managed copy):                 %8.1f ms\n", selectMs);
    std::printf("manager submit (prepare, upload, two reads):   %8.1f ms  %s\n", submitMs,
        accepted ? "accepted" : "NOT ACCEPTED");
    std::printf("curl -F upload (floor):                        %8.1f ms  %s\n", curlMs, curlReply.constData());
    std::printf("ratio submit/curl: %.2f\n", submitMs / curlMs);
    server.terminate();
    server.waitForFinished(5000);
    qorb::ObjectStore::closeAllInstances();
    return accepted ? 0 : 1;
}
