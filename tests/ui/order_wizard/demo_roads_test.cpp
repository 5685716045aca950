#include "order_wizard_fixture.h"

#include "logic/uploads/step_media/order_step_media_manager.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/accessible_nodes.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/widgets/busy_button.h"

namespace {

// The guided photo road of the demo "Chair cover Photo" (template 5): its category's
// definition has two camera steps with three photos, a guide, a guide PDF and a video.
class PhotoRoadTest : public OrderWizardTest {
protected:
    void SetUp() override
    {
        OrderWizardTest::SetUp();
        qorb::camera::PhotoImportNormalizer::setWorkerPath(
            QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
        waitTask(orderStepMediaManager().init());
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor(0x80, 0x60, 0x40));
        chosen = env->root() + QStringLiteral("/chair.jpg");
        image.save(chosen, "JPEG");
    }
    void TearDown() override
    {
        qorb::camera::PhotoImportNormalizer::setWorkerPath({});
        OrderWizardTest::TearDown();
    }
    template<typename T = QPushButton>
    T *shown(QWidget *root, const char *name)
    {
        for (auto *w : root->findChildren<T *>(QString::fromLatin1(name)))
            if (w->isVisibleTo(nav.get()) && w->isEnabled())
                return w;
        return nullptr;
    }
    // Selects the photo in the camera component and confirms it.
    void importPhoto(OrderStepMediaPage *page)
    {
        QPointer<OrderStepMediaPage> alive(page);
        qorb::FilePickerOverride picker([this](const qorb::FilePickRequest &) { return QStringList{chosen}; });
        ASSERT_TRUE(waitUntil([&] { return shown(page, "photo-import-select"); }, 10000));
        shown(page, "photo-import-select")->click();
        ASSERT_TRUE(waitUntil([&] { return !alive || shown(page, "photo-import-confirm"); }, 20000));
        QPointer<qorb::camera::QorbCamera> camera = page->camera();
        ASSERT_TRUE(camera);
        const int before = camera->importProvider()->currentStepIndex();
        shown(page, "photo-import-confirm")->click();
        // Delivered: the component moved on, or the block or the page changed.
        ASSERT_TRUE(waitUntil([&] {
            return !alive || !camera || page->camera() != camera
                   || camera->importProvider()->currentStepIndex() > before;
        }, 20000));
    }
    int arrived()
    {
        int n = 0;
        const Json uploads = server().mediaUploads();
        for (const auto &[id, upload] : uploads.items())
            n += upload["count"].get<int>();
        return n;
    }
    QString chosen;
};

TEST_F(PhotoRoadTest, PhotosOfEveryStepAreImportedUploadedAndTheOrderIsConfirmed)
{
    OrderWizard *wizard = open(5);
    EXPECT_EQ(codes(wizard), (QStringList{"config", "medias", "summary"}));
    chooseColour("501");
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::captureOverview; }, 15000));
    ASSERT_EQ(orderWizard().draft()->steps.size(), 2);
    for (const auto &step : orderWizard().draft()->steps)
        for (const auto &media : step.medias)
            ASSERT_TRUE(media.lineMediaId) << "the line's medias are linked";

    ASSERT_TRUE(waitUntil([&] { return shown(medias, "order-process-legacy-initiate-media-capture"); }));
    shown(medias, "order-process-legacy-initiate-media-capture")->click();
    ASSERT_TRUE(waitUntil([&] { return nav->currentRouteName() == QStringLiteral("order_step_media"); }));
    auto *page = qobject_cast<OrderStepMediaPage *>(nav->currentPage());
    ASSERT_TRUE(page);
    QPointer<OrderStepMediaPage> alive(page);
    // First block: its guide, its video, then the camera.
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::guide);
    shown(page, "order-step-media-guide-continue")->click();
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::video);
    shown(page, "order-step-media-guide-initiate-capture")->click();
    importPhoto(page);
    // Second block: two photos, no guide.
    ASSERT_TRUE(waitUntil([&] { return page->activeStepIndex() == 1; }, 15000));
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::capture);
    importPhoto(page);
    importPhoto(page);
    ASSERT_TRUE(waitUntil([&] { return !alive; }, 15000));

    // One multipart POST per photo; then the completion panel.
    ASSERT_TRUE(waitUntil([&] { return shown<BusyButton>(medias, "order-process-continue-to-last-step"); }, 30000));
    EXPECT_EQ(arrived(), 3);
    EXPECT_EQ(server().requestsTo(QStringLiteral("/web/app/order_line_media/upload")).size(), 3u);
    for (const auto &step : orderWizard().draft()->steps)
        EXPECT_EQ(step.status, StepStatus::done);

    shown<BusyButton>(medias, "order-process-continue-to-last-step")->click();
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 2; }, 15000));
    answers = {confirmRequest};
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }, 15000));
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
    EXPECT_EQ(dialogs.back().title, QStringLiteral("SUBMISSION DONE!"));
}

} // namespace
