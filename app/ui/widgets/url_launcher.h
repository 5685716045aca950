#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

// Opens addresses with the system's default handler; tests replace the opener.
class UrlLauncher {
public:
    using Opener = std::function<bool(const QUrl &)>;

    // Fails with "Could not launch <address>" when the system cannot open it.
    static QCoro::Task<void> launch(QString address);
    static void setOpenerForTesting(Opener opener);
};
