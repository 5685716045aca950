/*
 * Runs the upload API against a local server that answers with streams that do not end, drip
 * slowly or are far too large, and checks that the client gives up in time and without buffering
 * the reply. Each of the three routes is combined with each answer, using a new server and client
 * per pair. A pair passes when the call throws a transport error, the elapsed time stays below a
 * limit and the peak memory of the process has hardly grown.
 */
#include "logic/uploads/process_files/order_process_file_upload_api.h"

#include "fake_http_server.h"
#include "peak_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace std::chrono_literals;

namespace {

// These three wrappers drop the result and share one signature, so the route table can hold them
// as plain function pointers. Only the upload uses the file argument. The ids passed here must
// match the paths in that table.
QCoro::Task<void> retrieve(OrderProcessFileUploadApi *api, QString)
{
    co_await api->retrieve(1);
}

QCoro::Task<void> prepare(OrderProcessFileUploadApi *api, QString)
{
    co_await api->prepare(101);
}

QCoro::Task<void> upload(OrderProcessFileUploadApi *api, QString file)
{
    const PreparedSlot slot{101, QStringLiteral("token"), 1};
    co_await api->upload(slot, file);
}

} // namespace

// Endless, trickling and oversized replies on the three upload routes end within the reply
// bound as a transport failure, holding no more than the cap.
TEST(ProcessFileApiAgainstAHostileBackend, RepliesEndByTheBoundWithMemoryBounded)
{
    // The peak resident size comes from the Linux process status. If it could not be read, the
    // memory check below would prove nothing, so the test stops here.
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    constexpr qint64 cap = 1 << 20;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scan.stl"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(256 * 1024, 's'));
    }
    struct Route {
        const char *name;
        std::string method;
        std::string path;
        QCoro::Task<void> (*call)(OrderProcessFileUploadApi *, QString);
    };
    const Route routes[] = {
        {"retrieve", "GET", "/web/app/order_process_execution/1", &retrieve},
        {"prepare", "POST", "/web/app/order_process_slot/101/prepare", &prepare},
        {"upload", "POST", "/web/app/order_process_slot/101/upload", &upload},
    };
    struct Answer {
        const char *name;
        FakeHttpServer::Handler handler;
    };
    const Answer answers[] = {
        {"endless fast stream", FakeHttpServer::endless()},
        {"endless compressed stream", FakeHttpServer::endless(true)},
        {"a byte now and then", FakeHttpServer::trickle(R"({"token": )", 100ms)},
        {"100 MB declared", FakeHttpServer::sized(100u << 20)},
    };
    for (const Route &route : routes) {
        for (const Answer &answer : answers) {
            SCOPED_TRACE(std::string(route.name) + ", " + answer.name);
            FakeHttpServer server;
            server.on(route.method, route.path, answer.handler);
            // Of the two durations only the 1500 ms fits under the 3500 ms checked below; a call
            // that ran into the 60 s would fail the test.
            HttpOrderProcessFileUploadApi api(std::make_unique<QNetworkAccessManager>(), QUrl(server.baseUrl()),
                [] { return std::optional<QString>(QStringLiteral("sid")); }, 60s, 1500ms, cap);
            // Taken right before the call, so growth from earlier pairs is not counted against
            // this one.
            const PeakMemory peak;
            QElapsedTimer clock;
            clock.start();
            try {
                // The 20 s keep a call that never ends from hanging the whole run. They are far
                // above the time allowed below, so they play no part in a passing pair.
                awaitBounded(route.call(&api, file), 20s);
                ADD_FAILURE() << "a hostile reply was accepted";
            } catch (const UploadTransportError &) {
            } catch (const std::exception &e) {
                ADD_FAILURE() << "failed otherwise: " << e.what();
            }
            // The trickle alone would go on for 4 s.
            EXPECT_LT(clock.elapsed(), 3500);
            // Under AddressSanitizer freed blocks stay in its quarantine, so the peak says nothing there.
#ifndef __SANITIZE_ADDRESS__
            EXPECT_LT(peak.growth(), cap + (64 << 20)) << "peak grew by " << peak.growth() / 1024 / 1024 << " MiB";
#endif
        }
    }
}
