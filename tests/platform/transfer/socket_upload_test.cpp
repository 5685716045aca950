#include "platform/transfer/socket_upload.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qorb;

TEST(SocketUpload, ReadsTheStatusOfAnAnswerAndRefusesMalformedOnes)
{
    struct Case {
        const char *line;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 303 See Other", 303},
        {"HTTP/1.1 100 Continue", 100},
        {"HTTP/1.1 404", 404},
        {"HTTP/2 200 OK", 0},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 +20 OK", 0},
        {"HTTP/1.1 099 Low", 0},
        {"HTTP/1.1 600 High", 0},
        {"ICY 200 OK", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SocketUpload::statusOf(c.line), c.status);
    }
}

TEST(SocketUpload, LaysOutTheFormAndRefusesUnsafeRequestsBeforeConnecting)
{
    TransferJob job;
    job.fields = {{QStringLiteral("res_id"), QStringLiteral("7")}};
    job.fileField = QStringLiteral("ufile");
    job.filename = QStringLiteral("a\"b.jpg");
    const SocketUpload::Form form = SocketUpload::form(job, "XY");
    EXPECT_EQ(form.contentType, QByteArray("multipart/form-data; boundary=\"XY\""));
    EXPECT_EQ(form.head, QByteArray("--XY\r\nContent-Disposition: form-data; name=\"res_id\"\r\n\r\n7\r\n"
                                    "--XY\r\nContent-Disposition: form-data; name=\"ufile\"; filename=\"a%22b.jpg\"\r\n"
                                    "Content-Type: image/jpeg\r\n\r\n"));
    EXPECT_EQ(form.tail, QByteArray("\r\n--XY--\r\n"));

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    struct Case {
        const char *name;
        QString url;
        QByteArray headerName;
        QByteArray headerValue;
        QString method;
        QString error;
    } cases[] = {
        {"header value with a line break", QStringLiteral("http://127.0.0.1:9/up"), "X-A", "1\r\nCookie: b",
            QStringLiteral("POST"), QStringLiteral("Invalid header")},
        {"header name with a colon", QStringLiteral("http://127.0.0.1:9/up"), "X:A", "1", QStringLiteral("POST"),
            QStringLiteral("Invalid header")},
        {"method with a space", QStringLiteral("http://127.0.0.1:9/up"), "X-A", "1", QStringLiteral("POST /x"),
            QStringLiteral("Invalid method")},
        {"another scheme", QStringLiteral("ftp://127.0.0.1/up"), "X-A", "1", QStringLiteral("POST"),
            QStringLiteral("Unsupported address")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        job.url = c.url;
        job.method = c.method;
        job.headers = {{c.headerName, c.headerValue}};
        job.filePath = file.fileName();
        SocketUpload upload(job);
        QSignalSpy finished(&upload, &SocketUpload::finished);
        upload.start();
        ASSERT_EQ(finished.count(), 1);
        const auto attempt = finished.at(0).at(0).value<TransferAttempt>();
        EXPECT_EQ(attempt.kind, TransferAttempt::Kind::networkError);
        EXPECT_EQ(attempt.error, c.error);
    }
}
