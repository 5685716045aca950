/*
 * Drives the import provider through its life: a source yields a file, the file becomes the
 * pending photo, and confirming hands it to the host and moves to the next step. The tests follow
 * who owns each file, since a replaced, refused or late photo is deleted while a delivered one is
 * left to the host. Sources are small coroutines that yield a file, yield nothing or throw. The
 * last test goes through the file dialog and the real normaliser instead.
 */
#include "camera_test_support.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

using namespace qorb::camera;
using namespace camera_test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<std::optional<QString>> failOther()
{
    throw std::runtime_error("disk on fire");
    // Not reached, but it makes the function a coroutine. The exception is then kept in the task
    // and thrown where it is awaited, not at the call.
    co_return std::nullopt;
}

// A provider over three steps whose host records deliveries and can refuse them.
class PhotoImportProviderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    struct Delivery {
        QString file;
        int index;
        qint64 id;
        bool isAutomatic;
    };
    std::vector<Delivery> delivered;
    bool hostRefuses = false;
    int completions = 0;
    int notifications = 0;
    std::shared_ptr<PhotoImportProvider> provider;
    // Declared after provider, so it is destroyed first.
    qorb::Subscription subscription;

    void SetUp() override
    {
        auto steps = std::make_shared<QList<PhotoStep>>(
            QList<PhotoStep>{{.id = 11, .title = "Front"}, {.id = 12, .title = "Side"}, {.id = 13, .title = "Back"}});
        auto flow = std::make_shared<PhotoStepFlowController>(
            steps,
            [this](QString file, int index, qint64 id, bool isAutomatic) {
                // Recorded before the host answers, so a refused delivery is counted too.
                delivered.push_back({file, index, id, isAutomatic});
                return hostAnswer(hostRefuses);
            },
            [this] {
                ++completions;
                // The completion call fails each time, which lets the tests show that such a
                // failure changes nothing.
                return hostAnswer(true);
            });
        provider = std::make_shared<PhotoImportProvider>(
            flow, std::make_shared<PhotoImportNormalizer>(DefaultImportResourcePolicy, dir.path(), workerPath()));
        subscription = provider->listen([this] { ++notifications; });
    }

    // Four bytes of text are enough, because a file yielded by a source becomes the pending photo
    // without being decoded.
    QString photo(const char *name) { return writeFile(dir.filePath(name), "jpeg"); }
    void run(PhotoImportProvider::Source source) { waitTask(provider->importSource(std::move(source))); }
    void runFile(const QString &file)
    {
        run([file](auto) { return yieldAfter(file, 0ms); });
    }
};

TEST_F(PhotoImportProviderTest, FailedReplacementKeepsEarlierPhotoAndCancellingClearsTheFailure)
{
    const QString first = photo("a.jpg");
    runFile(first);
    EXPECT_EQ(provider->pendingPhoto(), first);

    run([](auto) { return failWith(ImportFailure::truncatedInput); });
    EXPECT_EQ(provider->failure(), ImportFailure::truncatedInput);
    EXPECT_EQ(provider->pendingPhoto(), first);
    EXPECT_FALSE(provider->processing());

    // An exception that carries no failure kind is reported as normalizationFailed.
    run([](auto) { return failOther(); });
    EXPECT_EQ(provider->failure(), ImportFailure::normalizationFailed);

    // A source that yields nothing means the user cancelled: the failure goes, the earlier photo
    // stays.
    run([](auto) { return yieldAfter(std::nullopt, 0ms); });
    EXPECT_EQ(provider->failure(), std::nullopt);
    EXPECT_EQ(provider->pendingPhoto(), first);

    const QString second = photo("b.jpg");
    runFile(second);
    EXPECT_EQ(provider->pendingPhoto(), second);
    // The earlier file is deleted once a new photo has taken its place; the failed and cancelled
    // runs above left it alone.
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(PhotoImportProviderTest, ConfirmDeliversStepByStepAndCompletesOnce)
{
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"}) {
        runFile(photo(name));
        waitTask(provider->confirm());
        EXPECT_EQ(provider->pendingPhoto(), std::nullopt);
    }
    ASSERT_EQ(delivered.size(), 3u);
    // The index counts from 0 and the id is the step's own, so the second delivery has index 1 and
    // id 12.
    EXPECT_EQ(delivered[1].index, 1);
    EXPECT_EQ(delivered[1].id, 12);
    EXPECT_FALSE(delivered[1].isAutomatic);
    EXPECT_TRUE(QFileInfo::exists(delivered[2].file)); // the host owns delivered files
    EXPECT_EQ(completions, 1); // its failure is ignored
    EXPECT_EQ(provider->currentStepIndex(), 3);
    EXPECT_EQ(provider->currentStep(), std::nullopt);

    // Past the last step the index is 3 and there is no current step, so confirming another photo
    // neither delivers it nor completes again.
    const QString late = photo("4.jpg");
    runFile(late);
    waitTask(provider->confirm());
    EXPECT_EQ(delivered.size(), 3u);
    EXPECT_EQ(completions, 1);
}

TEST_F(PhotoImportProviderTest, RefusedPhotoIsDeletedAndTheStepStays)
{
    run([](auto) { return failWith(ImportFailure::timeout); });
    hostRefuses = true;
    const QString file = photo("a.jpg");
    runFile(file);
    waitTask(provider->confirm());
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(provider->currentStepIndex(), 0);
    EXPECT_EQ(provider->pendingPhoto(), std::nullopt);
    // The earlier timeout is gone after the new import, and the host's refusal is not reported as
    // an import failure.
    EXPECT_EQ(provider->failure(), std::nullopt);
    EXPECT_FALSE(provider->processing());
}

TEST_F(PhotoImportProviderTest, ShownFailureOutlivesAConfirmation)
{
    // The pending photo and the failure of a later attempt exist side by side. Confirming delivers
    // the photo and moves on, but leaves the message standing.
    runFile(photo("a.jpg"));
    run([](auto) { return failWith(ImportFailure::resourceLimit); });
    waitTask(provider->confirm());
    EXPECT_EQ(provider->currentStepIndex(), 1);
    EXPECT_EQ(provider->failure(), ImportFailure::resourceLimit);
}

TEST_F(PhotoImportProviderTest, DisposalDuringARunDeletesTheLateFileSilently)
{
    const QString pending = photo("pending.jpg");
    runFile(pending);
    const QString late = photo("late.jpg");
    auto running = provider->importSource([late](auto) { return yieldAfter(late, 30ms); });
    // A second run while one is in progress is ignored.
    runFile(photo("ignored.jpg"));
    provider->dispose();
    EXPECT_FALSE(QFileInfo::exists(pending));
    // Read after disposal, so that just the notifications caused by the late file would count.
    const int before = notifications;
    waitTask(std::move(running));
    // Nobody can take the file any more, so the run itself has to delete it.
    EXPECT_FALSE(QFileInfo::exists(late));
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(provider->pendingPhoto(), std::nullopt);
}

TEST_F(PhotoImportProviderTest, FileDialogChoiceCancelAndFailure)
{
    const QString chosen = photo("chosen.png");
    // This file goes through the real worker, so it needs to be a decodable PNG.
    writeFile(chosen, encoded(marked({16, 16}), "png"));
    // The cases share one provider and their order matters: cancelling must clear the failure of
    // the first case, and the accepted photo comes last because it would stay pending. Two files
    // count as no choice.
    const struct {
        const char *name;
        std::function<QStringList(const qorb::FilePickRequest &)> answer;
        bool expectPhoto;
        std::optional<ImportFailure> expectFailure;
    } cases[] = {
        {"dialog fails", [](const auto &) -> QStringList { throw std::runtime_error("no display"); },
         false, ImportFailure::pickerUnavailable},
        {"cancelled", [](const auto &) { return QStringList{}; }, false, std::nullopt},
        {"two files", [&](const auto &) { return QStringList{chosen, chosen}; }, false, std::nullopt},
        {"one photo", [&](const auto &r) {
             EXPECT_EQ(r.extensions, (QStringList{"jpeg", "jpg", "png"}));
             EXPECT_FALSE(r.allowMultiple);
             return QStringList{chosen};
         }, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qorb::FilePickerOverride dialog(c.answer);
        waitTask(provider->select());
        EXPECT_EQ(provider->pendingPhoto().has_value(), c.expectPhoto);
        EXPECT_EQ(provider->failure(), c.expectFailure);
    }
    // The user's own file is kept; what is pending is the normalised copy, which may be deleted
    // later.
    EXPECT_TRUE(QFileInfo::exists(chosen));
    EXPECT_NE(*provider->pendingPhoto(), chosen);
}

} // namespace
