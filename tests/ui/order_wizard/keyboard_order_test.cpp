#include "ui/file_dialog_keys.h"
#include "ui/focus_drawing.h"
#include "ui/login_screen_fixture.h"
#include "wait_until.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/catalogue/product_page.h"
#include "ui/pages/catalogue/products_page.h"
#include "ui/pages/home/home_scaffold.h"
#include "ui/forms/form.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/order_wizard/order_done_page.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"
#include "ui/screen_shot.h"
#include "ui/widgets/step_press_gate.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// The program from its login screen against the devserver's shipped demo, worked with the
// keyboard alone: keys go to the focused widget, as a user's do.
class KeyboardOrderTest : public LoginScreenTest {
protected:
    void SetUp() override
    {
        qorb::camera::PhotoImportNormalizer::setWorkerPath(
            QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
        // The confirmation is answered "Confirm request"; every other dialog is dismissed.
        DialogTestHook::set([this](QWidget *view, const DialogOptions &) {
            dialogs << view->objectName();
            if (view->objectName() == QLatin1String("wizardAlert"))
                return DialogAnswer::with(false);
            return DialogAnswer::dismiss();
        });
        LoginScreenTest::SetUp();
        QApplication::setActiveWindow(root.get());
    }
    void TearDown() override
    {
        DialogTestHook::clear();
        qorb::camera::PhotoImportNormalizer::setWorkerPath({});
        QTest::qWait(300);
        LoginScreenTest::TearDown();
    }

    static QWidget *focus() { return QApplication::focusWidget(); }
    static QString nameOf(QWidget *w) { return w ? w->accessibleName() : QString(); }
    void press(int key)
    {
        QCoreApplication::processEvents();
        QWidget *target = focus() ? focus() : root->navigator()->currentPage();
        QTest::keyClick(target, Qt::Key(key));
        QCoreApplication::processEvents();
    }
    // Tab until the focused widget is `wanted` (by object name or accessible name); false when
    // a round of the screen never reaches it.
    bool tabTo(const QString &wanted, int limit = 80)
    {
        for (int i = 0; i <= limit; ++i) {
            QWidget *w = focus();
            if (w && w->isEnabled() && (w->objectName() == wanted || w->accessibleName() == wanted))
                return true;
            press(Qt::Key_Tab);
        }
        ADD_FAILURE() << "Tab never reached " << wanted.toStdString() << "; focus on "
                      << (focus() ? focus()->objectName().toStdString() : std::string("nothing"));
        return false;
    }
    template<typename W>
    W *top() const
    {
        QWidget *page = root->navigator()->currentPage();
        if (auto *w = qobject_cast<W *>(page))
            return w;
        return page ? page->findChild<W *>() : nullptr;
    }
    // Signs in as the demo's user: the two fields, Enter in the password; the home shows.
    void signIn()
    {
        ASSERT_TRUE(tabTo(QStringLiteral("Username")));
        QTest::keyClicks(focus(), QStringLiteral("demo@qorb.example"));
        press(Qt::Key_Tab);
        ASSERT_EQ(nameOf(focus()), QStringLiteral("Password"));
        QTest::keyClicks(focus(), QStringLiteral("demo"));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return top<HomeScaffold>() && top<HomeScaffold>()->isVisible(); }, 15000));
    }
    // The products in the drawer, then the demo product's card and its "Start customization"
    // by Enter: the wizard opens on its steps.
    OrderWizard *openWizardOf(const QString &card)
    {
        EXPECT_TRUE(tabTo(QStringLiteral("homeMenuButton")));
        press(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return top<HomeScaffold>()->isDrawerOpen(); }));
        EXPECT_TRUE(tabTo(QStringLiteral("Products")));
        press(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] {
            auto *products = qobject_cast<ProductsPage *>(root->navigator()->currentPage());
            return products && products->findChild<QWidget *>(card);
        }, 15000));
        EXPECT_FALSE(top<HomeScaffold>() && top<HomeScaffold>()->isDrawerOpen());
        EXPECT_TRUE(tabTo(card));
        press(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] {
            auto *launch = root->navigator()->currentPage()->findChild<QPushButton *>(
                QStringLiteral("product-detail-launch-order-wizard"));
            return qobject_cast<ProductPage *>(root->navigator()->currentPage()) && launch && launch->isEnabled();
        }, 15000));
        EXPECT_TRUE(tabTo(QStringLiteral("product-detail-launch-order-wizard")));
        press(Qt::Key_Return);
        OrderWizard *wizard = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            wizard = qobject_cast<OrderWizard *>(root->navigator()->currentPage());
            return wizard && wizard->screen() == OrderWizard::Screen::steps;
        }, 15000));
        return wizard;
    }
    // The focus is on `wanted` and it wears the ring, as the screen shows it.
    static void expectRinged(QWidget *wanted, const char *what)
    {
        ASSERT_TRUE(wanted) << what;
        EXPECT_TRUE(waitUntil([&] { return focus() == wanted; }, 5000))
            << what << ": focus on " << (focus() ? stopName(focus()).toStdString() : std::string("nothing"));
        EXPECT_TRUE(waitUntil([&] { return focus() == wanted && ringSides(wanted).least() >= 0.9; }, 3000))
            << what << ": no ring around " << stopName(wanted).toStdString();
    }
    int requests(const std::string &method)
    {
        int n = 0;
        for (const Json &entry : server().requestsTo(QStringLiteral("/web/dataset/call_kw")))
            n += entry["json"]["params"].value("method", std::string()) == method;
        return n;
    }

    QStringList dialogs;
};

TEST_F(KeyboardOrderTest, AnOrderIsPlacedWithTheKeyboardAlone)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    waitTask(orderStepMediaManager().init());
    QTest::qWait(std::max(300, QGuiApplication::styleHints()->mouseDoubleClickInterval())); // the home is seen

    // The drawer's Products, then the demo's "Leg cover Photo" (template 5) and Start customization.
    OrderWizard *wizard = openWizardOf(QStringLiteral("productCard_5"));
    ASSERT_TRUE(wizard);

    // Configuration: the colour by the arrow key, then Next by Enter.
    ASSERT_TRUE(waitUntil([&] { return wizard->findChild<QComboBox *>(QStringLiteral("1_input")); }));
    ASSERT_TRUE(tabTo(QStringLiteral("1_input")));
    press(Qt::Key_Down);
    EXPECT_GE(qobject_cast<QComboBox *>(focus())->currentIndex(), 0) << "a colour chosen";
    ASSERT_TRUE(tabTo(QStringLiteral("order-wizard-footer-continue")));
    saveScreenShot(root.get(), QStringLiteral("keyboard_order_wizard_next_focused"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 1; }, 15000));

    // The photos: the overview's Initiate, the guide by Space, the video's start, then each
    // photo chosen and confirmed by Enter, the focus going to Confirm once a photo is chosen.
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::captureOverview; }, 15000));
    ASSERT_TRUE(tabTo(QStringLiteral("order-process-legacy-initiate-media-capture")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return root->navigator()->currentRouteName() == QStringLiteral("order_step_media"); }));
    QPointer<OrderStepMediaPage> page = qobject_cast<OrderStepMediaPage *>(root->navigator()->currentPage());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::guide);
    ASSERT_TRUE(tabTo(QStringLiteral("order-step-media-guide-continue")));
    press(Qt::Key_Space);
    ASSERT_EQ(page->screen(), OrderStepMediaPage::Screen::video);
    ASSERT_TRUE(tabTo(QStringLiteral("order-step-media-guide-initiate-capture")));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the screen is seen
    press(Qt::Key_Return);
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x60, 0x40));
    const QString chosen = env->root() + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(image.save(chosen, "JPEG"));
    qorb::FilePickerOverride picker([chosen](const qorb::FilePickRequest &) { return QStringList{chosen}; });
    for (int photo = 0; photo < 3; ++photo) {
        SCOPED_TRACE(photo);
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([&] { return page->findChild<QPushButton *>(QStringLiteral("photo-import-select")); }, 15000));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the capture screen is seen
        ASSERT_TRUE(tabTo(QStringLiteral("photo-import-select")));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            auto *confirm = page->findChild<QPushButton *>(QStringLiteral("photo-import-confirm"));
            return confirm && confirm->isEnabled();
        }, 20000)) << page->findChild<QLabel *>(QStringLiteral("photo-import-failure"))->text().toStdString()
                   << " focus on " << (focus() ? focus()->objectName().toStdString() : std::string());
        QCoreApplication::processEvents();
        ASSERT_TRUE(focus());
        EXPECT_EQ(focus()->objectName(), QStringLiteral("photo-import-confirm")) << "the focus went on to Confirm";
        if (photo == 0)
            saveScreenShot(root.get(), QStringLiteral("keyboard_order_photo_confirm_focused"));
        ASSERT_TRUE(tabTo(QStringLiteral("photo-import-confirm")));
        press(Qt::Key_Return);
        // Delivered: the select button is back, or the page closed after the last photo.
        ASSERT_TRUE(waitUntil([&] {
            if (!page)
                return true;
            auto *confirm = page->findChild<QPushButton *>(QStringLiteral("photo-import-confirm"));
            auto *select = page->findChild<QPushButton *>(QStringLiteral("photo-import-select"));
            return confirm && select && !confirm->isEnabled() && select->isEnabled();
        }, 20000));
    }
    ASSERT_TRUE(waitUntil([&] { return !page; }, 15000));

    // The uploads done, on to the summary and the confirmation by Enter.
    ASSERT_TRUE(waitUntil([&] {
        auto *go = medias->findChild<QAbstractButton *>(QStringLiteral("order-process-continue-to-last-step"));
        return go && go->isVisible() && go->isEnabled();
    }, 30000));
    ASSERT_TRUE(tabTo(QStringLiteral("order-process-continue-to-last-step")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 2; }, 15000));
    ASSERT_TRUE(tabTo(QStringLiteral("order-wizard-footer-continue")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }, 15000));
    EXPECT_TRUE(dialogs.contains(QStringLiteral("orderDonePage")));
    EXPECT_EQ(requests("confirm_app_order"), 1);
}

// The demo's "Leg cover Classic" by keyboard, its files chosen through the file dialog: after
// each press that brings up something new, the focus is on the control the user wants next and
// wears the ring, so the next Enter acts on it (not on the wizard's Close, the question whether
// to leave).
TEST_F(KeyboardOrderTest, TheFocusGoesOnToWhatComesNextOnTheFilesRoad)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    QTest::qWait(std::max(300, QGuiApplication::styleHints()->mouseDoubleClickInterval())); // the home is seen
    OrderWizard *wizard = openWizardOf(QStringLiteral("productCard_1"));
    ASSERT_TRUE(wizard);
    // The wizard opened by Enter: its first step's first control.
    QWidget *first = nullptr;
    for (QWidget *stop : wizard->focusOrder()) {
        if (!first && wizard->stepPage(0)->isAncestorOf(stop) && !qobject_cast<QAbstractScrollArea *>(stop))
            first = stop;
    }
    expectRinged(first, "the first step's first control");

    // The configuration and the measurements, then on to the files by Next.
    Form *configuration = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
    configuration->setValue(QStringLiteral("1"), QStringLiteral("2"));
    configuration->setValue(QStringLiteral("2"), QStringLiteral("4"));
    ASSERT_TRUE(tabTo(QStringLiteral("order-wizard-footer-continue")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 1; }, 15000));
    Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
    measures->setValue(QStringLiteral("219"), QStringLiteral("45"));
    measures->setValue(QStringLiteral("220"), QStringLiteral("52"));
    QTest::qWait(StepPressGate::wait()); // the step is seen
    ASSERT_TRUE(tabTo(QStringLiteral("order-wizard-footer-continue")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->currentStep() == 2; }, 15000));
    auto *medias = qobject_cast<ProductMediasWidget *>(wizard->stepPage(2));
    ASSERT_TRUE(waitUntil([&] { return medias->view() == ProductMediasWidget::View::choice; }, 15000));

    // "Uploading your files" by Enter: the first slot's "Select file".
    QTest::qWait(StepPressGate::wait());
    ASSERT_TRUE(tabTo(ProductMediasWidget::processTypeSelectionKey(QStringLiteral("direct_upload"))));
    press(Qt::Key_Return);
    const qint64 lineId = orderWizard().draftOrder().value()->lines->first().id;
    const qint64 scan = lineId * 100 + 1;
    QPushButton *select = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        select = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::selectFileActionKey(scan));
        return medias->view() == ProductMediasWidget::View::directUpload && select && select->isVisible();
    }, 15000));
    expectRinged(select, "the first slot's Select file");

    // "Select file" by Enter, a path typed into the file dialog and Enter: the slot's "Upload file".
    const QString file = env->root() + QStringLiteral("/prosthesis.stl");
    QFile stl(file);
    ASSERT_TRUE(stl.open(QIODevice::WriteOnly));
    stl.write("solid prosthesis\nendsolid prosthesis\n");
    stl.close();
    FileDialogKeys keys(file);
    QTest::qWait(StepPressGate::wait());
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return keys.answered(); }, 20000));
    QPushButton *upload = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        upload = medias->findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(scan));
        return upload && upload->isVisible();
    }, 15000));
    QTest::qWait(300); // whatever rebuilds follow the choice
    expectRinged(upload, "the chosen file's Upload file");
    saveScreenShot(root.get(), QStringLiteral("keyboard_order_upload_file_focused"));
    // The next Enter uploads the file; no question about leaving the wizard.
    QTest::qWait(StepPressGate::wait());
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] {
        return medias->findChild<QLabel *>(OrderProcessFileUploadSlots::uploadedSlotStateKey(scan));
    }, 15000));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u',').toStdString();
}

// Enter pressed twice in the password: the first signs in, the second, landing as the home
// comes up, was meant for the sign-in and leaves the home as it opened (the drawer closed).
TEST_F(KeyboardOrderTest, ADoubleEnterAtSignInLeavesTheHomeAsItOpens)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    press(Qt::Key_Return);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // whatever it started, and the home seen
    EXPECT_FALSE(top<HomeScaffold>()->isDrawerOpen()) << "focus on " << nameOf(focus()).toStdString();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u',').toStdString();
    // Seen, the home takes the keyboard's presses.
    ASSERT_TRUE(tabTo(QStringLiteral("homeMenuButton")));
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return top<HomeScaffold>()->isDrawerOpen(); }));
}

} // namespace
