#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "logic/odoo_manager.h"
#include "logic/service_registry.h"
#include "logic/settings_manager.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/forms/form_fields.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/returns/wizard/rma_line_builder.h"
#include "ui/pages/returns/wizard/rma_photo_field.h"
#include "ui/pages/returns/wizard/rma_wizard.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using qorb::camera::PhotoImportNormalizer;

QVariantMap baseValues()
{
    return {{"description", "Torn"},
            {"partner_shipping_id", 3},
            {"quantity_11", 2},
            {"productId_11", 7},
            {"pickingId_11", 40},
            {"moveId_11", 41},
            {"operation_id_11", 2},
            {"quantity_12", 0},
            {"productId_12", 9},
            {"rma_problem_id", 5},
            {"rma_problem_others_id", 6},
            {"img_cover_full_front", "AAAA"}};
}

TEST(RmaLineBuilder, OneLinePerQuantityAboveZeroWithTheSharedValues)
{
    struct Case {
        const char *name;
        std::function<void(QVariantMap &)> change;
        std::optional<qint64> partner;
        std::function<void(const QList<QVariantMap> &)> check;
    };
    const Case cases[] = {
        {"quantities 2 and 0", [](QVariantMap &) {}, 10,
         [](const QList<QVariantMap> &lines) {
             ASSERT_EQ(lines.size(), 1);
             const QVariantMap &l = lines[0];
             EXPECT_EQ(l["product_id"].toLongLong(), 7);
             EXPECT_EQ(l["product_uom_qty"].typeId(), QMetaType::LongLong);
             EXPECT_EQ(l["product_uom_qty"].toLongLong(), 2);
             EXPECT_EQ(l["product_uom"].toInt(), 1);
             EXPECT_EQ(l["origin"].toString(), "S00042 (APP)");
             EXPECT_EQ(l["order_id"].toLongLong(), 42);
             EXPECT_EQ(l["partner_id"].toLongLong(), 10);
             EXPECT_EQ(l["picking_id"].toLongLong(), 40);
             EXPECT_EQ(l["move_id"].toLongLong(), 41);
             EXPECT_EQ(l["operation_id"].toLongLong(), 2);
             EXPECT_EQ(l["rma_problem_id"].toLongLong(), 5);
             EXPECT_EQ(l["rma_problem_others_id"].toLongLong(), 6);
             EXPECT_EQ(l["description"].toString(), "Torn");
             EXPECT_EQ(l["img_cover_full_front"].toString(), "AAAA");
             for (const char *gone : {"quantity_11", "productId_11", "pickingId_11", "moveId_11", "operation_id_11"})
                 EXPECT_FALSE(l.contains(gone)) << gone;
         }},
        {"two lines of one product keep their own operation",
         [](QVariantMap &v) {
             v["quantity_12"] = 1;
             v["productId_12"] = 7;
             v["operation_id_12"] = 3;
         },
         10,
         [](const QList<QVariantMap> &lines) {
             ASSERT_EQ(lines.size(), 2);
             EXPECT_EQ(lines[0]["operation_id"].toLongLong(), 2);
             EXPECT_EQ(lines[1]["operation_id"].toLongLong(), 3);
             EXPECT_EQ(lines[1]["product_uom_qty"].toLongLong(), 1);
             EXPECT_TRUE(lines[1]["picking_id"].isNull());
         }},
        {"missing others and operation give 0, no partner gives null",
         [](QVariantMap &v) {
             v.remove("rma_problem_others_id");
             v.remove("operation_id_11");
         },
         std::nullopt,
         [](const QList<QVariantMap> &lines) {
             ASSERT_EQ(lines.size(), 1);
             EXPECT_EQ(lines[0]["rma_problem_others_id"].toLongLong(), 0);
             EXPECT_EQ(lines[0]["operation_id"].toLongLong(), 0);
             EXPECT_TRUE(lines[0].contains("partner_id"));
             EXPECT_TRUE(lines[0]["partner_id"].isNull());
         }},
        {"text quantity that does not parse is left out",
         [](QVariantMap &v) { v["quantity_11"] = "abc"; }, 10,
         [](const QList<QVariantMap> &lines) { EXPECT_TRUE(lines.isEmpty()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap values = baseValues();
        c.change(values);
        c.check(RmaLineBuilder::build(values, {42, QStringLiteral("S00042"), c.partner}));
    }
    QVariantMap noProblem = baseValues();
    noProblem.remove("rma_problem_id");
    EXPECT_THROW(RmaLineBuilder::build(noProblem, {42, QStringLiteral("S00042"), 10}), RmaLineError);
    EXPECT_FALSE(RmaLineBuilder::logText(baseValues()).contains("AAAA"));
}

TEST(RmaQuantity, ValidatorAndStepper)
{
    const struct {
        QVariant text;
        std::optional<QString> error;
    } checks[] = {{"abc", "Enter a valid number"}, {"", "Enter a valid number"}, {"-1", "Min 0"},
                  {"3", "Max 2.0"},                {"2", std::nullopt},           {"0", std::nullopt}};
    for (const auto &c : checks) {
        SCOPED_TRACE(c.text.toString().toStdString());
        EXPECT_EQ(RmaSelectableProductsWidget::checkQuantity(c.text, 2.0), c.error);
    }
    EXPECT_EQ(RmaSelectableProductsWidget::decimalText(2.5), "2.5");
    const struct {
        QVariant current;
        int direction;
        std::optional<QString> next;
    } steps[] = {{"0", 1, "1"}, {"1", 1, "2"}, {"2", 1, std::nullopt}, {"0", -1, std::nullopt},
                 {"2", -1, "1"}, {"x", 1, "1"}, {QVariant(), -1, std::nullopt}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.current.toString().toStdString() + " " + std::to_string(s.direction));
        EXPECT_EQ(RmaSelectableProductsWidget::step(s.current, s.direction, 2.0), s.next);
    }
}

// The wizard for order 1 on a navigator, signed in against the devserver.
class RmaWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        env = std::make_unique<AppTestEnv>(server().baseUrl());
        QCoro::waitFor(settings().load());
        odoo().init();
        settings().userType().set(QStringLiteral("b2b"));
        ASSERT_TRUE(waitTask(odoo().login(nullptr, "demo", "demo@qorb.example")));
        PhotoImportNormalizer::setWorkerPath(QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        photo = dir.filePath("photo.png");
        image.save(photo);
        picker = std::make_unique<qorb::FilePickerOverride>([this](const qorb::FilePickRequest &) {
            return QStringList{photo};
        });
        navigator = std::make_unique<Navigator>(RouteTable{});
        navigator->resize(1280, 720);
        navigator->setHome(new QWidget);
        wizard = new RmaWizard(1, QStringLiteral("S00001"));
        navigator->push(wizard, QStringLiteral("rma_wizard"));
        navigator->show();
        server().clearLog();
    }
    void TearDown() override
    {
        DialogTestHook::clear();
        LoadingOverlay::hide();
        PhotoImportNormalizer::setWorkerPath({});
        picker.reset();
        navigator.reset();
        QTest::qWait(100);
        env.reset();
    }
    static DevServer &server() { return DevServer::shared(); }

    std::vector<Json> createCalls()
    {
        std::vector<Json> out;
        for (const Json &r : server().requestsTo(QStringLiteral("/web/dataset/call_kw")))
            if (r["json"]["params"]["method"] == "app_create_rma")
                out.push_back(r["json"]["params"]);
        return out;
    }
    void next() { waitTask(wizard->nextStepClick()); }
    void previous() { waitTask(wizard->previousStepClick()); }
    template<typename T>
    T *find(const QString &name) { return wizard->findChild<T *>(name); }
    void shot(const char *file)
    {
        QTest::qWait(50);
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        navigator->grab().save(folder + "/rma_wizard_" + file + ".png");
    }

    // Fills every page up to the photos page with valid values.
    void fillToPhotos(bool shots = false)
    {
        if (shots) shot("welcome");
        next();
        ASSERT_EQ(wizard->currentStep(), 1);
        previous(); // the description is empty: stays
        EXPECT_EQ(wizard->currentStep(), 1);
        EXPECT_EQ(find<FormField>("description")->errorText(), "Please select a problem");
        wizard->form()->setValue("description", "The seam is torn");
        if (shots) shot("description");
        next();
        ASSERT_EQ(wizard->currentStep(), 2);
        auto *addresses = wizard->step(2);
        ASSERT_TRUE(waitUntil([&] { return addresses->findChild<QListWidget *>()->count() > 0; }));
        next();
        EXPECT_EQ(wizard->currentStep(), 2);
        static_cast<RmaDeliveryAddressSelectionWidget *>(addresses)->select(0);
        if (shots) shot("address");
        next();
        ASSERT_EQ(wizard->currentStep(), 3);
        auto *products = wizard->step(3);
        ASSERT_TRUE(waitUntil([&] { return products->findChildren<FormDropdown *>().size() > 0; }));
        next(); // no quantity yet
        EXPECT_EQ(wizard->currentStep(), 3);
        EXPECT_FALSE(static_cast<RmaSelectableProductsWidget *>(products)->hasQuantity());
        auto *plus = products->findChildren<QPushButton *>().at(1);
        ASSERT_TRUE(plus->accessibleName().startsWith("Increase"));
        QTest::mouseClick(plus, Qt::LeftButton);
        for (FormDropdown *d : products->findChildren<FormDropdown *>())
            d->comboBox()->setCurrentIndex(0);
        if (shots) shot("products");
        next();
        ASSERT_EQ(wizard->currentStep(), 4);
        auto *details = wizard->step(4);
        ASSERT_TRUE(waitUntil([&] { return details->findChild<FormDropdown *>("rma_problem_id") != nullptr; }));
        next();
        EXPECT_EQ(wizard->currentStep(), 4);
        EXPECT_EQ(find<FormField>("issue_detection_date")->errorText(), "This field cannot be empty.");
        wizard->form()->setValue("issue_detection_date", QDate(2024, 3, 3));
        wizard->form()->setValue("client_delivery_date", QDate(2024, 2, 1));
        find<FormDropdown>("rma_problem_id")->comboBox()->setCurrentIndex(0);
        if (shots) shot("details");
        next();
        ASSERT_EQ(wizard->currentStep(), 5);
    }
    void fillPhotos()
    {
        const auto tiles = wizard->step(5)->findChildren<FormBuilderRmaPhoto *>();
        ASSERT_EQ(tiles.size(), 8);
        for (FormBuilderRmaPhoto *tile : tiles)
            waitTask(tile->pickFileAndProcess());
        for (FormBuilderRmaPhoto *tile : tiles)
            ASSERT_FALSE(tile->value().toString().isEmpty()) << tile->name().toStdString() << tile->message().toStdString();
    }
    // Answers the final dialog, then the done page.
    void answerFinal(DialogAnswer final, int *doneShown = nullptr)
    {
        DialogTestHook::set([final, doneShown](QWidget *view, const DialogOptions &options) {
            if (qobject_cast<RmaDonePage *>(view)) {
                EXPECT_FALSE(options.isDismissible);
                if (doneShown) ++*doneShown;
                return DialogAnswer::with(true);
            }
            EXPECT_EQ(view->accessibleName(), "RMA Wizard finalized");
            return final;
        });
    }

    std::unique_ptr<AppTestEnv> env;
    QTemporaryDir dir;
    QString photo;
    std::unique_ptr<qorb::FilePickerOverride> picker;
    std::unique_ptr<Navigator> navigator;
    RmaWizard *wizard = nullptr;
};

TEST_F(RmaWizardTest, FullRunPostsOneCreateCallWithTheLines)
{
    fillToPhotos(true);
    next(); // photos missing: stays, no dialog
    EXPECT_EQ(wizard->currentStep(), 5);
    fillPhotos();
    shot("photos");
    previous();
    EXPECT_EQ(wizard->currentStep(), 4);
    next();

    for (DialogAnswer cancel : {DialogAnswer::with(true), DialogAnswer::dismiss()}) {
        answerFinal(cancel);
        next();
        EXPECT_TRUE(createCalls().empty());
        EXPECT_EQ(wizard->currentStep(), 5);
    }
    int done = 0;
    answerFinal(DialogAnswer::with(false), &done);
    next();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(LoadingOverlay::isShown());
    const auto calls = createCalls();
    ASSERT_EQ(calls.size(), 1u);
    const Json &args = calls[0]["args"];
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], 1);
    ASSERT_EQ(args[1].size(), 1u);
    const Json &line = args[1][0];
    EXPECT_EQ(line["origin"], "S00001 (APP)");
    EXPECT_EQ(line["product_uom"], 1);
    EXPECT_EQ(line["product_uom_qty"], 1);
    EXPECT_EQ(line["issue_detection_date"], "2024-03-03");
    EXPECT_EQ(line["client_delivery_date"], "2024-02-01");
    EXPECT_EQ(line["rma_problem_others_id"], 0);
    EXPECT_TRUE(line["operation_id"].is_number_integer());
    EXPECT_EQ(line["description"], "The seam is torn");
    for (const auto &p : RmaPhotosWidget::photos) {
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(line[p.name].get<std::string>()));
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8")) << p.name; // normalised to JPEG
    }
}

TEST_F(RmaWizardTest, RefusedCreateShowsTheErrorAndKeepsTheValues)
{
    fillToPhotos();
    fillPhotos();
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"method", "app_create_rma"}, {"kind", "rpc_error"}});
    int done = 0;
    answerFinal(DialogAnswer::with(false), &done);
    next();
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(LoadingOverlay::isShown());
    EXPECT_TRUE(wizard->errorText().startsWith("Error creating RMA: ")) << wizard->errorText().toStdString();
    EXPECT_EQ(wizard->currentStep(), 5);
    EXPECT_EQ(wizard->form()->value("description").toString(), "The seam is torn");
    shot("error");
    // A second try goes through.
    next();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(createCalls().size(), 2u);
}

TEST_F(RmaWizardTest, ExitAsksAndOnlyYesCloses)
{
    for (const auto &[answer, closes] :
         {std::pair{DialogAnswer::with(false), false}, {DialogAnswer::dismiss(), false}, {DialogAnswer::with(true), true}}) {
        DialogTestHook::set([answer](QWidget *view, const DialogOptions &) {
            EXPECT_EQ(view->accessibleName(), "Exiting RMA Wizard");
            return answer;
        });
        QPointer<RmaWizard> alive(wizard);
        waitTask(wizard->closeClick());
        EXPECT_EQ(navigator->currentRouteName() == "rma_wizard", !closes);
    }
    EXPECT_TRUE(createCalls().empty());
}

TEST_F(RmaWizardTest, RefusedFileLeavesTheTileEmptyWithTheNormalisersMessage)
{
    QFile bad(dir.filePath("not_image.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a picture");
    bad.close();
    photo = bad.fileName();
    auto *tile = new FormBuilderRmaPhoto(wizard->form(), "img_cover_full_front", {}, "Photo 1", "front", wizard);
    waitTask(tile->pickFileAndProcess());
    EXPECT_TRUE(tile->value().isNull());
    EXPECT_FALSE(tile->message().isEmpty());
}

TEST(RmaDonePageShot, Renders)
{
    RmaDonePage page;
    page.resize(1280, 720);
    page.show();
    QTest::qWait(50);
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    page.grab().save(folder + "/rma_wizard_done.png");
    EXPECT_NE(page.findChild<QPushButton *>(), nullptr);
}

} // namespace
