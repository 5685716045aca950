#include "logic/capture/pending_photo_copy.h"

#include "app_test_env.h"

#include "logic/capture/media_capture_persistence.h"
#include "logic/utils/app_storage_paths.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put(const QString &path, const QByteArray &body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A record left in the photo folder is finished by the one program that holds it: a second
// program of the same user leaves it, and names nothing. One that cannot be read is removed with
// its part and names what it holds readably (an empty name when nothing), so that the photo is
// chosen again.
TEST(PendingPhotoCopyTest, ARecordFoundAtAStartIsLeftToItsHolderOrNamedWhenUnreadable)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QString source = env.root() + QStringLiteral("/delivered.jpg");
    put(source, QByteArray(1000, 'p'));
    const QByteArray whole = QByteArray(R"({"media_id": 13, "source": ")") + QFile::encodeName(source)
                             + R"(", "retake": true, "automatic": false, "title": "Front view"})";
    const struct {
        const char *name;
        QByteArray record;
        bool heldElsewhere;
        QStringList named;
    } cases[] = {
        {"copied by another program", whole, true, {}},
        {"unreadable, copied by another program", "{\"media_id\": 13, \"sou", true, {}},
        {"a source that is no text", R"({"media_id": 13, "source": 5, "retake": true, "automatic": false, "title": "Front view"})",
         false, {QStringLiteral("Front view")}},
        {"another media's record", R"({"media_id": 14, "source": "/x", "retake": true, "automatic": false, "title": "Side view"})",
         false, {QStringLiteral("Side view")}},
        {"not JSON", "{\"media_id\": 13, \"sou", false, {QString()}},
        {"JSON that is no record", "[13]", false, {QString()}},
    };
    const QString record = photos.filePath(QStringLiteral("13.pending"));
    const QString part = partialPhotoCopyPath(photos.path(), 13);
    const QString photo = photos.filePath(QStringLiteral("13.jpg"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(record, c.record);
        put(part, QByteArray(10, 'x'));
        const int elsewhere = ::open(QFile::encodeName(record).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(elsewhere, 0);
        if (c.heldElsewhere) {
            ASSERT_EQ(::flock(elsewhere, LOCK_EX | LOCK_NB), 0);
        }

        EXPECT_EQ(waitTask(finishPendingPhotoCopies(), 30000), c.named);
        EXPECT_EQ(QFile::exists(record), c.heldElsewhere);
        EXPECT_EQ(QFile::exists(part), c.heldElsewhere);
        EXPECT_EQ(contents(record), c.heldElsewhere ? c.record : QByteArray("<missing>"));
        EXPECT_FALSE(QFile::exists(photo)) << "copied under another program's hands";
        ::close(elsewhere);
        QFile::remove(record);
        QFile::remove(part);
        QFile::remove(photo);
    }
}

// A photo whose coded picture is most of the file, as a camera's: noise at a high quality.
QByteArray noisyPhoto(const char *format)
{
    QImage image(400, 300, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, noise.generate() | 0xFF000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// A copy found finished at a start (its photo renamed into place after its record) is sent
// only when it is one whole picture; a photo cut short, or the kept part of a copy followed by
// the photo again from its first byte, is removed and its photo named to choose again. What a
// camera puts after a picture's end (a trailer, a second picture it names) leaves it whole.
TEST(PendingPhotoCopyTest, AFinishedCopyIsKeptOnlyAsOneWholePicture)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    const QDir photos(waitTask(AppStoragePaths().photoDirectory()));
    const QByteArray jpeg = noisyPhoto("JPEG");
    const QByteArray png = noisyPhoto("PNG");
    ASSERT_GT(jpeg.size(), 100000);
    const struct {
        const char *name;
        QByteArray placed;
        bool whole;
    } cases[] = {
        {"a whole photo", jpeg, true},
        {"a photo with a trailer and a second picture after its end", jpeg + QByteArray(3000, '\0') + jpeg.left(50000) + jpeg.right(2), true},
        {"a whole picture of another kind", png, true},
        {"a photo cut short", jpeg.left(jpeg.size() / 2), false},
        {"the kept part followed by the photo again", jpeg.left(jpeg.size() * 3 / 5) + jpeg, false},
        {"the kept part, cut in a marker, followed by the photo again", jpeg.left(jpeg.indexOf(QByteArray("\xff\x00", 2), 2000) + 1) + jpeg, false},
        {"a picture of another kind cut short", png.left(png.size() / 2), false},
        {"no picture", QByteArray(5000, 'p'), false},
    };
    const QString record = photos.filePath(QStringLiteral("17.pending"));
    const QString photo = photos.filePath(QStringLiteral("17.jpg"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(record, R"({"media_id": 17, "source": "/gone/IMG_0017.jpg", "retake": true, "automatic": false, "title": "Left side"})");
        put(photo, c.placed);

        EXPECT_EQ(waitTask(finishPendingPhotoCopies(), 30000), c.whole ? QStringList{} : QStringList{QStringLiteral("Left side")});
        EXPECT_EQ(QFile::exists(photo), c.whole) << "kept as the photo: " << contents(photo).size() << " bytes";
        EXPECT_FALSE(QFile::exists(record));
        QFile::remove(photo);
    }
}

// A pipe written to from the test, held open for reading too so that opens never wait.
class FedPipe {
public:
    explicit FedPipe(const QString &path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
            _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    }
    ~FedPipe() { end(); }
    bool isOpen() const { return _fd >= 0; }
    void feed(const QByteArray &bytes) { ASSERT_EQ(::write(_fd, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    // The end of the photo: the copy reads what is left and then nothing more.
    void end()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

// A copy given up while its source is silent may get its photo's end long after a newer copy
// of the media started: it then places nothing, and the newer copy places its whole photo.
TEST(PendingPhotoCopyTest, ACopyGivenUpNeverPlacesTheNewerCopysPart)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    FedPipe older(dir.filePath(QStringLiteral("older")));
    FedPipe newer(dir.filePath(QStringLiteral("newer")));
    ASSERT_TRUE(older.isOpen() && newer.isOpen());
    auto start = [&](const QString &source, const std::shared_ptr<PhotoCopyProgress> &progress) {
        return std::async(std::launch::async, [=] { return resumePhotoCopyInto(source, folder, 21, progress); });
    };

    const PendingPhotoCopy first{21, dir.filePath(QStringLiteral("older")), true, false, QStringLiteral("Front view"), std::nullopt};
    PendingPhotoCopyLock firstRecord = recordPendingPhotoCopy(folder, first);
    auto olderProgress = std::make_shared<PhotoCopyProgress>();
    std::future<QString> olderCopy = start(first.source, olderProgress);
    older.feed(QByteArray(4096, 'o'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return olderProgress->copied > 0; }, 10000));
    // Given up; the photo is chosen again.
    forgetPendingPhotoCopy(folder, 21, firstRecord);
    const PendingPhotoCopy second{21, dir.filePath(QStringLiteral("newer")), true, false, QStringLiteral("Front view"), std::nullopt};
    PendingPhotoCopyLock secondRecord = recordPendingPhotoCopy(folder, second);
    auto newerProgress = std::make_shared<PhotoCopyProgress>();
    std::future<QString> newerCopy = start(second.source, newerProgress);
    newer.feed(QByteArray(4096, 'n'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newerProgress->copied == 4096; }, 10000));

    older.end();
    EXPECT_THROW(olderCopy.get(), std::runtime_error);
    newer.feed(QByteArray(4096, 'N'));
    newer.end();
    const QString placed = QDir(folder).filePath(QStringLiteral("21.jpg"));
    EXPECT_EQ(newerCopy.get(), placed);
    EXPECT_EQ(contents(placed), QByteArray(4096, 'n') + QByteArray(4096, 'N'));
    forgetPendingPhotoCopy(folder, 21, secondRecord);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("21.jpg")});
}

} // namespace
