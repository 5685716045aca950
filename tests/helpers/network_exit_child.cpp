// Leaves main while requests on the shared network manager wait on a server that never
// answers, then prints how many of the manager's worker threads outlived the application.
// Usage: network_exit_child
#include "platform/bounded_reply.h"
#include "platform/network_access.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

#include <QCoro/QCoroNetworkReply>

#include <cstdio>
#include <memory>

namespace {

int awaiting = 0;

// Holds the manager across its await, as the program's requests do.
QCoro::Task<void> fetch(QUrl address)
{
    const std::shared_ptr<QNetworkAccessManager> manager = qorb::plainNetworkAccess();
    qorb::OwnedReply reply(manager->get(QNetworkRequest(address)));
    ++awaiting;
    co_await reply.get();
    --awaiting;
}

int networkThreads()
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccess"))
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    {
        QApplication app(argc, argv);
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost))
            return 2;
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
        for (int i = 0; i < 3; ++i)
            (void)fetch(address);
        // The requests are on the wire and the manager's thread runs.
        if (!QTest::qWaitFor([&] { return silent.hasPendingConnections() && networkThreads() > 0; }, 10000))
            return 2;
    }
    const int left = networkThreads();
    std::printf("network threads left: %d, requests still awaited: %d\n", left, awaiting);
    return left == 0 && awaiting == 0 ? 0 : 1;
}
