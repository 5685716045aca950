#include "logic/drafts/order_wizard_data_collection.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

// A writer killed in the middle of its stream leaves a store that opens with every
// committed draft whole.
TEST(DraftStoreCrash, KilledWriterLeavesTheLastCommittedDraft)
{
    QTemporaryDir dir;
    QProcess writer;
    writer.start(QStringLiteral(QORB_DRAFT_WRITER_PATH), {dir.path()});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray out;
    while (out.count('\n') < 200 && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(5000);
        out += writer.readAllStandardOutput();
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(5000));
    out += writer.readAllStandardOutput();

    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QByteArray last = lines.last();
    ASSERT_TRUE(last.startsWith("committed ")) << last.constData();
    const qint64 printed = last.mid(10).toLongLong();
    ASSERT_GE(printed, 200);

    auto store = OrderWizardDataCollection::open(dir.path());
    const auto entries = orderWizardDatas(*store).all();
    // The writer may have committed one more draft before it could print.
    ASSERT_GE(qint64(entries.size()), printed);
    ASSERT_LE(qint64(entries.size()), printed + 1);
    for (const auto &entry : entries) {
        ASSERT_TRUE(entry.draft) << entry.error.toStdString();
        EXPECT_EQ(entry.draft->id, entry.localId);
        EXPECT_EQ(entry.draft->steps.size(), 1 + entry.localId % 10);
    }
    store->close();
}
