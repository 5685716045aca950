#pragma once

#include "qorb_camera/src/model/import_failure.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace qorb::camera {

// Turns a chosen image file into a JPEG of the component's own: bounded read, header test,
// decoding and re-encoding in a worker process under a time limit, private output file.
// Every refusal is a PhotoImportException.
class PhotoImportNormalizer {
public:
    PhotoImportNormalizer(ImportResourcePolicy policy, QString temporaryFolder, QString workerPath = {});

    // A new JPEG file in the import folder that belongs to the caller from then on.
    QCoro::Task<QString> normalize(QString file);

    const ImportResourcePolicy &policy() const { return _policy; }
    // temporary folder + "/qorb_camera_imports".
    QString importFolder() const;
    int inProgress() const { return *_inProgress; }

    // The worker program: set by setWorkerPath, else "qorb-photo-normalize" beside the
    // library or program holding this code.
    static QString defaultWorkerPath();
    static void setWorkerPath(QString path);

    // Steps of normalize, open for tests and fuzzing. They block: normalize runs them on a
    // thread of the global pool.
    static QString _normalizeBlocking(const QString &file, const ImportResourcePolicy &policy,
                                      const QString &workerPath, const QString &importFolder);
    static QByteArray _readBounded(const QString &file, qint64 maxBytes);
    static QByteArray _runWorker(QByteArray input, const ImportResourcePolicy &policy, const QString &workerPath);
    static QString _writeOwnedOutput(const QByteArray &bytes, const QString &importFolder);

private:
    ImportResourcePolicy _policy;
    QString _temporaryFolder;
    QString _workerPath;
    std::shared_ptr<int> _inProgress = std::make_shared<int>(0);
};

} // namespace qorb::camera
