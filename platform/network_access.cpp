/*
 * Hands out network managers and decides how they are destroyed. On the application's thread one
 * shared manager is created on first use and dropped by a routine that runs as the application
 * ends; other callers get their own. Both kinds end in release, which picks between immediate and
 * deferred deletion.
 */
#include "platform/network_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace qorb {

namespace {

std::atomic<bool> applicationEnding = false;

void release(QNetworkAccessManager *manager)
{
    if (applicationEnding)
        delete manager;
    else
        releaseNetworkAccess(manager);
}

std::shared_ptr<QNetworkAccessManager> &shared()
{
    static std::shared_ptr<QNetworkAccessManager> manager;
    return manager;
}

} // namespace

void releaseNetworkAccess(QNetworkAccessManager *manager)
{
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
        delete manager;
    else
        manager->deleteLater();
}

std::shared_ptr<QNetworkAccessManager> plainNetworkAccess()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return {new QNetworkAccessManager, &release};
    std::shared_ptr<QNetworkAccessManager> &manager = shared();
    if (!manager) {
        applicationEnding = false;
        manager.reset(new QNetworkAccessManager, &release);
        qAddPostRoutine([] {
            // Set before the shared pointer is let go, because release must then delete directly:
            // no event loop is left to run a deferred deletion.
            applicationEnding = true;
            const std::shared_ptr<QNetworkAccessManager> held = std::move(shared());
            // Requests still waiting end now, while the application exists: whoever awaits one
            // finishes and lets go of the manager, whose worker thread then ends with it.
            const QList<QNetworkReply *> replies = held->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
            // Aborting one reply can run handlers that delete others; the QPointer copies then
            // turn null instead of dangling.
            for (const QPointer<QNetworkReply> &reply : QList<QPointer<QNetworkReply>>(replies.begin(), replies.end())) {
                if (reply)
                    reply->abort();
            }
        });
    }
    return manager;
}

} // namespace qorb
