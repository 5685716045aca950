#pragma once

#include "ui/backend_screen_fixture.h"

#include <QDir>

// The return screens pushed by route over the signed-in demo customer's empty home.
class ReturnsScreenTest : public BackendScreenTest {
protected:
    // The named route pushed alone over the home; the page on top.
    QWidget *openRoute(const QString &route, const QVariant &argument)
    {
        while (navigator->canPop())
            navigator->pop();
        settle();
        server().clearLog();
        EXPECT_TRUE(navigator->pushNamed(route, argument));
        return navigator->currentPage();
    }

    static QString screenshotPath(const char *file)
    {
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        return folder + QStringLiteral("/") + QString::fromLatin1(file);
    }
};
