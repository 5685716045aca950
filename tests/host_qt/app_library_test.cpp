/*
 * Gives the library loader paths that cannot yield a usable application library and checks that
 * each one is refused with an error text.
 */
#include "host/qt/app_library.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace qorb::host {
namespace {

TEST(AppLibrary, MissingOrBrokenLibraryIsReportedNotLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name is that of a real library, so the refusal has to come from the content.
    const QString broken = dir.filePath(QStringLiteral("libapp.so"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    // Writes go through a buffer; closing puts the text on disk before the loader looks at it.
    file.close();

    struct Case {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("data/libapp.so"))},
        {"folder", dir.path()},
        {"not a shared object", broken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the text of an earlier failure cannot satisfy the check.
        QString error;
        EXPECT_FALSE(loadAppLibrary(c.path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(AppLibrary, LibraryWithoutTheEntryPointsIsRefused)
{
    // Any shared object without the two symbols, e.g. the C library.
    QString error;
    EXPECT_FALSE(loadAppLibrary(QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"), &error));
    // The wording separates this refusal from a library that could not be loaded at all, so the
    // path above has to name a real one.
    EXPECT_TRUE(error.contains(QStringLiteral("entry point"))) << error.toStdString();
}

} // namespace
} // namespace qorb::host
