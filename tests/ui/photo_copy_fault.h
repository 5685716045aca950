#pragma once

// A photo confirmed in the camera component whose copy into the photo folder fails: the disk
// fills up (the photo folder lies on a small disk), or the photo's file is cut short while it
// is read. Then the cause goes again, for a retry.

#include "photo_files.h"
#include "small_disk.h"
#include "wait_until.h"
#include "logic/capture/media_capture_persistence.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/view/qorb_camera.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>

#include <atomic>
#include <optional>
#include <thread>

#include <unistd.h>

class PhotoCopyFault {
public:
    enum class Kind { diskFull, sourceCut };
    // What the full disk leaves free.
    static constexpr qint64 kRoom = 16 * 1024;

    // For a full disk the photo folder becomes a link to a small disk made below `scratch`.
    PhotoCopyFault(Kind kind, QString photoFolder, const QString &scratch)
        : _kind(kind), _folder(std::move(photoFolder)), _noisy(scratch + QStringLiteral("/noisy.jpg"))
    {
        writeNoise(_noisy);
        if (kind != Kind::diskFull)
            return;
        _disk.emplace(scratch + QStringLiteral("/small-disk"), 1024 * 1024);
        if (!ready())
            return;
        QDir(_folder).removeRecursively();
        _linked = QFile::link(_disk->root(), _folder);
    }
    ~PhotoCopyFault()
    {
        if (_cutter.joinable())
            _cutter.join();
        if (_linked) {
            QFile::remove(_folder);
            QDir().mkpath(_folder);
        }
    }
    PhotoCopyFault(const PhotoCopyFault &) = delete;
    PhotoCopyFault &operator=(const PhotoCopyFault &) = delete;

    // False when no small disk can be made here.
    bool ready() const { return !_disk || !_disk->root().isEmpty(); }

    // A photo to confirm: noise, larger than the room the full disk leaves.
    const QString &noisyPhoto() const { return _noisy; }

    // Sets the fault up for the copy of `source` as the photo of `mediaId`: fills the disk, or
    // cuts the file short as soon as its copy has begun. False when it could not be set up.
    bool arm(const QString &source, qint64 mediaId)
    {
        _source = source;
        _photo = fileBytes(source);
        if (_photo.size() <= 2 * kRoom)
            return false;
        if (_kind == Kind::diskFull)
            return _linked && _disk->fillLeaving(kRoom);
        // Long enough to be cut while it is copied.
        if (!QFile::resize(source, 64 * 1024 * 1024))
            return false;
        _cutter = std::thread([this, part = partialPhotoCopyPath(_folder, mediaId), half = _photo.size() / 2] {
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(part) && clock.elapsed() < 20000)
                std::this_thread::yield();
            _cut = ::truncate(QFile::encodeName(_source).constData(), half) == 0;
        });
        return true;
    }
    // After the failed copy: the fault happened.
    bool struck()
    {
        if (_cutter.joinable())
            _cutter.join();
        return _kind == Kind::diskFull || _cut;
    }
    // The room comes back, or the file is written whole again.
    bool clear()
    {
        if (_kind == Kind::diskFull)
            return _disk->empty();
        QFile whole(_source);
        return whole.open(QIODevice::WriteOnly | QIODevice::Truncate) && whole.write(_photo) == _photo.size();
    }
    // The photo's bytes, as they were confirmed.
    const QByteArray &photo() const { return _photo; }

private:
    static void writeNoise(const QString &path)
    {
        QImage noise(320, 240, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
        noise.save(path, "JPEG", 95);
    }

    Kind _kind;
    QString _folder;
    QString _noisy;
    std::optional<SmallDisk> _disk;
    bool _linked = false;
    QString _source;
    QByteArray _photo;
    std::thread _cutter;
    std::atomic<bool> _cut = false;
};

// Picks a photo and confirms it in the camera component's import view, as the user does.
class PhotoImportHand {
public:
    explicit PhotoImportHand(qorb::camera::QorbCamera *camera) : _camera(camera), _provider(camera->importProvider()) {}

    // The photo is picked and shown for confirmation.
    bool pick(const QString &source)
    {
        qorb::FilePickerOverride picker([source](const qorb::FilePickRequest &) { return QStringList{source}; });
        _camera->findChild<QPushButton *>(QStringLiteral("photo-import-select"))->click();
        return waitUntil([&] { return !_provider->processing() && _provider->pendingPhoto(); }, 20000);
    }
    // The shown photo is confirmed and the import went on to step `next`.
    bool confirm(int next)
    {
        _camera->findChild<QPushButton *>(QStringLiteral("photo-import-confirm"))->click();
        return waitUntil([&] { return !_provider->processing() && _provider->currentStepIndex() == next; }, 20000);
    }
    // `first` is confirmed for the first step; the fault's photo, for the second, meets the
    // fault as it is copied as the photo of `secondId`.
    bool confirmSecondFaulty(const QString &first, PhotoCopyFault &fault, qint64 secondId)
    {
        return pick(first) && confirm(1) && pick(fault.noisyPhoto()) && fault.arm(*_provider->pendingPhoto(), secondId) && confirm(2)
            && fault.struck();
    }

private:
    QPointer<qorb::camera::QorbCamera> _camera;
    std::shared_ptr<qorb::camera::PhotoImportProvider> _provider;
};

// The faults, each with what the page says of the photo after its name.
inline constexpr struct {
    const char *name;
    PhotoCopyFault::Kind kind;
    const char *why;
} photoCopyFaults[] = {
    {"the disk is full", PhotoCopyFault::Kind::diskFull, ": there is no room left on the disk. Make room, then press Retry."},
    {"the file is cut short while it is read", PhotoCopyFault::Kind::sourceCut,
     ": its file changed while it was read. Press Retry to save it again."},
};
