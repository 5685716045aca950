// A 50 MB file into an order-process slot through OrderProcessFileUploadManager
// (copy into the managed folder, then prepare, upload and the settling read), beside
// curl -F posting the same file to the same endpoint after its own prepare.
#include "flavors/flavor.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/secure_credentials_store.h"
#include "logic/settings_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "platform/object_store/object_store.h"
#include "platform/preference_store.h"
#include "platform/secret_store.h"
#include "platform/service_locator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

// Times OrderProcessFileUploadManager taking a generated 50 MB file through selection and
// submission, then times curl posting the same file, and prints both with their ratio. main starts
// a development server as a child process, points the program's settings at it, signs in and
// fetches the slot before any clock starts. Asynchronous calls run one at a time through await,
// which blocks until the task ends and rethrows its exception in main. The exit code is 0 only
// when the manager's slot ends as accepted.
constexpr qint64 fileSize = 50LL * 1024 * 1024;
constexpr qint64 lineId = 1;
constexpr qint64 slotId = 101;

// Blocks until curl ends, for at most two minutes, and returns only its standard output.
QByteArray run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

// QCoro's waitFor never returns when the task throws: carry the failure out instead.
template<typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> caught(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        // current_exception keeps the exception object alive after this handler ends, so await can
        // rethrow it outside the coroutine.
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

// A void task has no value to put in an optional, so its outcome is just the error, null on
// success.
struct Failure {
    std::exception_ptr error;
};

QCoro::Task<Failure> caught(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}

template<typename T>
T await(QCoro::Task<T> task)
{
    auto [value, failure] = QCoro::waitFor(caught(std::move(task)));
    // On failure the optional is empty, so the rethrow has to come before the dereference below.
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

void await(QCoro::Task<void> task)
{
    if (const Failure failure = QCoro::waitFor(caught(std::move(task))); failure.error)
        std::rethrow_exception(failure.error);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qorb.*=false"));
    // Declared before the server process, so it is destroyed after it; preferences, uploads and
    // the source file all live in this folder, which goes away with the object.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());

    QProcess server;
    // Port 0 lets the system pick a free port, which the server then reports on its output.
    server.start(QStringLiteral(QORB_DEVSERVER_PATH), {QStringLiteral("--port"), QStringLiteral("0"),
        QStringLiteral("--data"), QStringLiteral(QORB_DEVSERVER_DATA), QStringLiteral("--exit-with-stdin")});
    QByteArray line;
    // The report may arrive in pieces, so output is gathered until a newline; a wait of 10 seconds
    // without data, or the server ending, stops the loop.
    while (!line.contains('\n') && server.waitForReadyRead(10000))
        line += server.readAllStandardOutput();
    if (!line.contains("PORT ")) {
        std::fprintf(stderr, "devserver did not start\n");
        return 1;
    }
    // "PORT 40123" followed by a newline gives 40123: five characters are skipped and trimmed
    // drops the line end.
    const QString base =
        QStringLiteral("http://127.0.0.1:%1").arg(line.mid(line.indexOf("PORT ") + 5).trimmed().toInt());

    F::appFlavor = Flavor::flavor_dev_local;
    qputenv("QORB_BACKEND_URL", base.toUtf8());
    PreferenceStore::setDefaultFilePath(home.filePath(QStringLiteral("preferences.json")));
    registerSingletons(home.filePath(QStringLiteral("uploads")));
    qorb::ServiceLocator::instance().registerLazySingleton<SecureCredentialsStore>(
        [] { return std::make_unique<SecureCredentialsStore>(std::make_unique<MemorySecretStore>()); });

    // Stays 1 when anything below throws, so a failed run never exits with 0.
    int result = 1;
    try {
        await(settings().load());
        odoo().init();
        if (!await(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))))
            throw std::runtime_error("sign-in failed");
        await(orderWizard().initWizard());
        const QString sessionId = odoo().session().value()->id;

        const QString source = home.filePath(QStringLiteral("scan.stl"));
        {
            // The inner scope closes the file, which flushes its buffer, before the manager reads
            // it. Fifty blocks of 1 MiB make up the 50 MB.
            QFile f(source);
            f.open(QIODevice::WriteOnly);
            const QByteArray block(1024 * 1024, 'x');
            for (qint64 written = 0; written < fileSize; written += block.size())
                f.write(block);
        }

        OrderProcessFileUploadManager &manager = orderProcessFileUploadManager();
        // Fetched before the timer starts, so the cost of finding the slot is in neither figure.
        const ExecutionSnapshot snapshot = await(manager.retrieveSnapshot(lineId));
        const ExecutionSlot slot = *snapshot.findSlot(slotId);
        QElapsedTimer timer;
        timer.start();
        await(manager.selectFile(source, lineId, QStringLiteral("scan.stl"), slot));
        const double selectMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        await(manager.submitSelected(lineId, slot));
        const double submitMs = timer.nsecsElapsed() / 1e6;
        const bool accepted =
            manager.slotStatuses().value().value(slotId) == OrderProcessFileUploadSlotStatus::accepted;

        // The floor: curl posting the same file after a prepare of its own to another slot.
        const QString cookie = QStringLiteral("Cookie: session_id=") + sessionId;
        // Slot 102, not the manager's 101, so the upload above does not affect this one's state.
        const QString slotBase = base + QStringLiteral("/web/app/order_process_slot/102/");
        // Runs outside the timed part, while the manager's submit figure includes its own prepare.
        // --data makes curl send a POST.
        const Json prepared = Json::parse(run({QStringLiteral("-s"), QStringLiteral("--data"), QString(),
            QStringLiteral("-H"), cookie, slotBase + QStringLiteral("prepare")}).toStdString());
        timer.restart();
        // "Expect:" off: curl would otherwise wait for a 100 Continue before the body.
        const QByteArray curlReply = run({QStringLiteral("-s"), QStringLiteral("-H"), cookie, QStringLiteral("-H"),
            QStringLiteral("Expect:"), QStringLiteral("-F"),
            QStringLiteral("token=") + QString::fromStdString(prepared.value("token", std::string())),
            QStringLiteral("-F"), QStringLiteral("generation=%1").arg(prepared.value("generation", 0)),
            QStringLiteral("-F"), QStringLiteral("ufile=@") + source + QStringLiteral(";type=application/octet-stream"),
            slotBase + QStringLiteral("upload")});
        const double curlMs = timer.nsecsElapsed() / 1e6;

        std::printf("file: %lld MB\n", fileSize / (1024 * 1024));
        std::printf("manager select (managed copy):                 %8.1f ms\n", selectMs);
        std::printf("manager submit (prepare, upload, settling read): %8.1f ms  %s\n", submitMs,
            accepted ? "accepted" : "NOT ACCEPTED");
        std::printf("curl -F upload (floor):                        %8.1f ms  %s\n", curlMs, curlReply.constData());
        // Above 1 means the manager took longer: 300 ms against 200 ms prints 1.50. The copy made
        // by selectFile is not part of it.
        std::printf("ratio submit/curl: %.2f\n", submitMs / curlMs);
        result = accepted ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    // Reached after a caught failure too, as the catch block falls through to here.
    qorb::ServiceLocator::instance().reset();
    qorb::ObjectStore::closeAllInstances();
    // Closing the server's standard input is what tells it to quit, because it was started with
    // --exit-with-stdin.
    server.closeWriteChannel();
    server.waitForFinished(5000);
    return result;
}
