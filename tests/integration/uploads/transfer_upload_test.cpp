#include "devserver_fixture.h"
#include "fake_http_server.h"

#include "platform/transfer/transfer_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

using namespace qorb;
using namespace std::chrono_literals;

namespace {

const QString kUploadPath = QStringLiteral("/web/app/order_line_media/upload");

class TransferUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.reset();
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(photoDir());
    }
    void TearDown() override { server.reset(); }

    QString photoDir() const { return dir.filePath(QStringLiteral("photos")); }
    QString recordDir() const { return dir.filePath(QStringLiteral("records")); }

    QString writePhoto(int id, qsizetype size)
    {
        const QString path = QDir(photoDir()).filePath(QStringLiteral("%1.jpg").arg(id));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, char('a' + id % 26)));
        return path;
    }

    TransferTask photoTask(int id, bool retake = false)
    {
        const QString path = writePhoto(id, 1000 + id);
        TransferTask t;
        t.taskId = QString::number(id);
        t.url = server.baseUrl() + kUploadPath;
        t.headers = {{QStringLiteral("Known-Content-Length"), QString::number(1000 + id)}};
        t.fields = {{QStringLiteral("res_id"), t.taskId}};
        if (retake)
            t.fields.append({QStringLiteral("retake_mode"), QStringLiteral("1")});
        t.fileField = QStringLiteral("ufile");
        t.baseDirectory = QStringLiteral("/");
        t.directory = photoDir();
        t.filename = QFileInfo(path).fileName();
        t.priority = 1;
        t.retries = 1;
        t.owner = QStringLiteral("A");
        return t;
    }

    QByteArray recordFileBytes() const
    {
        QByteArray bytes;
        for (const char *name : {"transfers.sqlite", "transfers.sqlite-wal"}) {
            QFile f(QDir(recordDir()).filePath(QLatin1String(name)));
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll();
        }
        return bytes;
    }

    DevServer &server = DevServer::shared();
    QTemporaryDir dir;
};

TEST_F(TransferUploadTest, SendsOneMultipartPostPerTaskWithTheOwnersCookie)
{
    const QString cookie = server.signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    TransferServiceOptions options;
    options.databaseDirectory = recordDir();
    options.retryDelay = [](int) { return 1ms; };
    {
        TransferService service(options);
        service.trackTasks();
        service.setHeaderProvider([&](const TransferTask &t) -> std::optional<TransferPairs> {
            if (t.owner != QLatin1String("A"))
                return TransferPairs{{QStringLiteral("Cookie"), QStringLiteral("session_id=not-a-session")}};
            return TransferPairs{{QStringLiteral("Cookie"), cookie}};
        });
        TransferTask signedOut = photoTask(9);
        signedOut.owner = QStringLiteral("B");
        ASSERT_TRUE(service.enqueue(photoTask(4711)));
        ASSERT_TRUE(service.enqueue(photoTask(4712, true)));
        ASSERT_TRUE(service.enqueue(signedOut));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto records = service.allRecords();
            return records.size() == 3 && isFinalTransferStatus(records[0].status)
                   && isFinalTransferStatus(records[1].status) && records[2].exception;
        }, 10000));
        QTest::qWait(100);
        const auto records = service.allRecords();
        EXPECT_EQ(records[0].status, TransferStatus::complete);
        EXPECT_EQ(records[1].status, TransferStatus::complete);
        // Without a session the backend sends the login page's address; it is not followed, and
        // the task waits for other credentials without being sent again.
        EXPECT_EQ(records[2].status, TransferStatus::waitingToRetry);
        EXPECT_EQ(records[2].exception->httpStatus, 303);
        EXPECT_TRUE(records[2].exception->sessionExpired);
    }

    const Json arrived = server.mediaUploads();
    struct Case {
        const char *id;
        Json parts;
        Json retake;
    } cases[] = {
        {"4711", Json::array({"res_id", "ufile"}), nullptr},
        {"4712", Json::array({"res_id", "retake_mode", "ufile"}), "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(arrived.contains(c.id));
        EXPECT_EQ(arrived[c.id]["count"], 1);
        const Json &upload = arrived[c.id]["uploads"][0];
        EXPECT_EQ(upload["parts"], c.parts);
        EXPECT_EQ(upload["retake_mode"], c.retake);
        EXPECT_EQ(upload["filename"], std::string(c.id) + ".jpg");
        EXPECT_EQ(upload["content_type"], "image/jpeg");
        EXPECT_EQ(upload["size"], 1000 + std::stoi(c.id));
        EXPECT_EQ(upload["known_content_length"], std::to_string(1000 + std::stoi(c.id)));
    }
    EXPECT_FALSE(arrived.contains("9"));

    const auto logged = server.requestsTo(kUploadPath);
    ASSERT_EQ(logged.size(), 3u); // 4711, 4712, and one try of 9
    for (const auto &entry : logged) {
        const std::string body = entry["body"];
        EXPECT_EQ(body.rfind("multipart/form-data: res_id=", 0), 0u) << body;
        EXPECT_LT(body.size(), 200u);
    }
    // The log hides the session id; the backend accepting the uploads shows it was the owner's.
    EXPECT_EQ(logged[0]["headers"]["Cookie"], "session_id=<hidden>");
    EXPECT_TRUE(cookie.startsWith(QStringLiteral("session_id=")));

    const QByteArray stored = recordFileBytes();
    EXPECT_TRUE(stored.contains("4711.jpg"));
    EXPECT_FALSE(stored.contains("session_id"));
}

std::map<int, std::string> statusesInRecordFile(const QString &path)
{
    std::map<int, std::string> ids;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT task_id, status FROM transfer_records", -1, &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            ids[sqlite3_column_int(stmt, 0)] = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ids;
}

int arrivedTotal(const Json &arrived)
{
    int total = 0;
    for (const auto &[id, slot] : arrived.items())
        total += slot["count"].get<int>();
    return total;
}

TEST_F(TransferUploadTest, KilledMidQueueLosesNothing)
{
    constexpr int kCount = 20;
    for (int id = 1; id < kCount; ++id)
        writePhoto(id, 32 * 1024);
    // Photo 20 is gone before its turn: it must end failed with its cause.
    const QString cookie = server.signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    server.fault(Json{{"path", qorb::json::toStd(kUploadPath)}, {"kind", "delay"}, {"delay_ms", 150}, {"count", -1}});

    auto run = [&](int count) {
        auto child = std::make_unique<QProcess>();
        child->setProgram(QStringLiteral(QORB_TRANSFER_CHILD_PATH));
        child->setArguments({recordDir(), server.baseUrl() + kUploadPath, photoDir(), cookie, QString::number(count)});
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start();
        return child;
    };
    auto first = run(kCount);
    ASSERT_TRUE(first->waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivedTotal(server.mediaUploads()) >= 6; }, 20000));
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    const QString recordFile = QDir(recordDir()).filePath(QStringLiteral("transfers.sqlite"));
    std::set<int> runningAtKill;
    for (const auto &[id, status] : statusesInRecordFile(recordFile)) {
        if (status == "running")
            runningAtKill.insert(id);
    }
    EXPECT_FALSE(runningAtKill.empty());
    EXPECT_LT(arrivedTotal(server.mediaUploads()), kCount - 1);

    auto second = run(0);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    const auto finalStatuses = statusesInRecordFile(recordFile);
    ASSERT_EQ(finalStatuses.size(), size_t(kCount));
    for (const auto &[id, status] : finalStatuses)
        EXPECT_EQ(status, id == kCount ? "failed" : "complete") << id;

    const Json arrived = server.mediaUploads();
    for (int id = 1; id < kCount; ++id) {
        SCOPED_TRACE(id);
        const std::string key = std::to_string(id);
        ASSERT_TRUE(arrived.contains(key));
        const int times = arrived[key]["count"];
        EXPECT_GE(times, 1);
        // Only what was on the wire at the kill may arrive twice.
        if (times > 1) {
            EXPECT_TRUE(runningAtKill.count(id));
        }
        EXPECT_LE(times, 2);
    }
    EXPECT_FALSE(arrived.contains("20"));
    EXPECT_FALSE(recordFileBytes().contains("session_id"));
}

} // namespace
