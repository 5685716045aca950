#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Starts `program` and reads its output until it says `word` (true) or ends or falls silent
// for 30 s (false).
inline bool startUntilItSays(QProcess &child, const QString &program, const QStringList &arguments,
                             const QByteArray &word)
{
    child.start(program, arguments);
    if (!child.waitForStarted())
        return false;
    QByteArray out;
    while (!out.contains(word) && child.state() == QProcess::Running && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    return out.contains(word);
}
