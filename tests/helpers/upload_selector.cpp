// Restores the session stored under <root>, selects <file> for a slot of an order line's
// execution, prints "selected" and waits to be killed before any upload is sent.
#include "app_test_env.h"
#include "wait_task.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

// Loads settings and session, prepares the order wizard, then finds the slot in a snapshot of the
// line's execution and hands it to the upload manager with the file. It then stays in the event
// loop, which nothing here ends.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: upload_selector <root> <backend url> <file> <line id> <slot id>\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[3]);
    const qint64 lineId = QByteArray(argv[4]).toLongLong();
    const qint64 slotId = QByteArray(argv[5]).toLongLong();
    AppTestEnv env(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
    waitTask(settings().load());
    odoo().init();
    if (!waitTask(odoo().restoreLogin())) {
        std::fprintf(stderr, "upload_selector: no session to restore\n");
        return 1;
    }
    waitTask(orderWizard().initWizard());
    OrderProcessFileUploadManager &uploads = orderProcessFileUploadManager();
    // Held in a local because the slot found in it is used through a pointer until selectFile has
    // finished.
    const ExecutionSnapshot snapshot = waitTask(uploads.retrieveSnapshot(lineId));
    const ExecutionSlot *slot = snapshot.findSlot(slotId);
    // Null when the snapshot has no such slot; the program then ends with 1 before selecting
    // anything.
    if (!slot) {
        std::fprintf(stderr, "upload_selector: no slot %lld\n", static_cast<long long>(slotId));
        return 1;
    }
    waitTask(uploads.selectFile(file, lineId, QFileInfo(file).fileName(), *slot));
    std::printf("selected\n");
    // Output to a pipe is buffered, so without this the line could be lost when the process is
    // killed.
    std::fflush(stdout);
    return app.exec();
}
