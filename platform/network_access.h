#pragma once

#include <memory>

class QNetworkAccessManager;

namespace qorb {

// The network manager for requests that carry their own headers: its cookie jar and credential
// cache are never used, so it holds no session state. On the application's thread every
// caller shares one: its worker thread starts once and its idle connections carry the next
// request to the same server. Elsewhere each call gets a manager of its own. A request in
// flight holds the manager; it is released once the last holder lets go, and the shared one
// once the application is destroyed.
std::shared_ptr<QNetworkAccessManager> plainNetworkAccess();

// Deletes a network manager once control is back in the event loop (a request may finish
// inside one of its replies' signals, and deleting the manager deletes its replies), or at
// once when no event loop is left to do it.
void releaseNetworkAccess(QNetworkAccessManager *manager);

struct ReleaseNetworkAccess {
    void operator()(QNetworkAccessManager *manager) const
    {
        if (manager)
            releaseNetworkAccess(manager);
    }
};

} // namespace qorb
