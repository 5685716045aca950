// The Linux host program: loads the application library from data/ next to
// the executable and runs it in the main window.

#include "host/core/text_conversion.h"
#include "host/qt/app_library.h"
#include "host/qt/host_window.h"
#include "host/qt/startup_probe.h"

#include <QAccessible>
#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // The program's patterns and Qt's own (cookie dates) are short and run on short texts:
    // matched without compiling them to machine code, which would page in the compiler and
    // hold executable memory for the program's life. Set while the process has one thread.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");

    // Loaded before the application object starts its threads: relocating the library's pages
    // then costs no cross-processor flushes.
    const QString libraryPath = qorb::host::defaultAppLibraryPath();
    QString error;
    const std::optional<qorb::host::AppEntryPoints> entry = qorb::host::loadAppLibrary(libraryPath, &error);
    if (!entry) {
        std::fprintf(stderr, "app: cannot load the application library %s: %s\n", qPrintable(libraryPath),
                     qPrintable(error));
        return 1;
    }

    QApplication app(argc, argv);
    // Accessibility starts before the library builds anything: on X it connects to the session
    // bus, which can mean starting a helper process. Forked while the process has written
    // little, that costs less, and fewer pages are copied on their next write.
    QAccessible::isActive();
    QApplication::setApplicationName(QStringLiteral("QORB App"));

    std::vector<std::u16string> commandLine;
    for (const QString &argument : QCoreApplication::arguments())
        commandLine.push_back(argument.toStdU16String());
    const std::vector<std::string> arguments = qorb::host::EntryPointArguments(commandLine);

    int code = 0;
    {
        qorb::host::HostWindow window(*entry);
        std::unique_ptr<qorb::host::StartupProbe> probe;
        if (qorb::host::StartupProbe::wanted())
            probe = std::make_unique<qorb::host::StartupProbe>(window);
        if (!window.startApplication(arguments, QORB_HOST_FLAVOR)) {
            std::fprintf(stderr, "app: the application library did not start (%s)\n", qPrintable(libraryPath));
            return 1;
        }
        code = app.exec();
        window.stopApplication();
    }
    return code;
}
