#pragma once

// The signed-in demo customer with the devserver's refused order 3: line 3 wants again
// photo 3 ("Front view", camera_manual, with a guide) and photo 9 ("Side view",
// camera_auto) and the rejected file slots 301 and 302.

#include "../../integration/backend_manager_fixture.h"
#include "ui/backend_screen_fixture.h"
#include "ui/screen_shot.h"

#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

class RetakeScreenTest : public BackendScreenTest {
protected:
    static constexpr qint64 kOrder = 3;
    static constexpr qint64 kLine = 3;

    void SetUp() override
    {
        BackendScreenTest::SetUp();
        qorb::camera::PhotoImportNormalizer::setWorkerPath(
            QStringLiteral(QORB_BINARY_DIR "/bin/data/qorb-photo-normalize"));
        waitTask(orderStepMediaManager().init());
        waitTask(orderStepMediaRetakeManager().init());
        DialogTestHook::set([this](QWidget *view, const DialogOptions &options) {
            const auto *title = view->findChild<QLabel *>(QStringLiteral("wizardAlertTitle"));
            const auto *text = view->findChild<QLabel *>(QStringLiteral("wizardAlertText"));
            dialogs.push_back({view->objectName(), options.isDismissible, title ? title->text() : QString(),
                               text ? text->text() : QString()});
            if (!dialogShot.isEmpty())
                shot(std::exchange(dialogShot, QString()), view);
            if (answers.empty())
                return DialogAnswer::dismiss();
            const DialogAnswer answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        env->events.clear();
    }
    void TearDown() override
    {
        DialogTestHook::clear();
        LoadingOverlay::hide();
        qorb::camera::PhotoImportNormalizer::setWorkerPath({});
        retakeManager().confirmationTimeout = std::chrono::seconds(30);
        BackendScreenTest::TearDown();
    }

    static SaleOrderExtended order() { return waitTask(orderManager().getOrderExtended(kOrder)); }

    // The backend holds a photo of the media.
    static void receivePhoto(qint64 mediaId)
    {
        Json values = Json::object();
        values["status"] = "done";
        values["media_file"] = "AAAA";
        waitTask(OdooModelCall::run(
            OdooModelCall::params("sale.order.line.media", "write", Json::array({Json::array({mediaId}), values})),
            std::nullopt));
    }

    // A file of the user's, to pick for a slot.
    QString userFile(const QString &name, const QByteArray &bytes = "solid 3d scan")
    {
        QFile file(env->root() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }

    // A photo of the user's, to import in the camera component.
    QString userPhoto(const QString &name, QColor colour)
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = env->root() + QLatin1Char('/') + name;
        image.save(path, "JPEG");
        return path;
    }

    int eventCount(const QString &name) const { return ::eventCount(*env, name); }
    Json lastEvent(const QString &name) const { return ::lastEvent(*env, name); }

    // The next `count` calls of model.method fail (-1: all of them).
    static void faultCall(const char *model, const char *method, int count = -1)
    {
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", model}, {"method", method},
                            {"kind", "rpc_error"}, {"count", count}});
    }

    int callCount(const std::string &model, const std::string &method) { return int(calls(model, method).size()); }

    // The enabled, shown control of that name below `root`.
    template<typename T = QPushButton>
    T *shown(QWidget *root, const QString &name)
    {
        for (auto *w : root->findChildren<T *>(name))
            if (w->isVisibleTo(navigator.get()) && w->isEnabled())
                return w;
        return nullptr;
    }
    // The enabled, shown button with that accessible name below `root`.
    QPushButton *shownNamed(QWidget *root, const QString &accessibleName)
    {
        for (auto *b : root->findChildren<QPushButton *>())
            if (b->accessibleName() == accessibleName && b->isVisibleTo(navigator.get()) && b->isEnabled())
                return b;
        return nullptr;
    }
    // A press as the keyboard gives it: the focus on the button, then Space.
    static void press(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }
    // The text of the shown label of that name (a replaced one may linger until deleted).
    QString labelText(QWidget *root, const QString &name)
    {
        for (auto *label : root->findChildren<QLabel *>(name))
            if (label->isVisibleTo(root))
                return label->text();
        return QStringLiteral("<none>");
    }

    // Saves the navigator to build/screenshots/retake_<name>.png, with `dialog` centred
    // over a dimmed page when given.
    void shot(const QString &name, QWidget *dialog = nullptr)
    {
        saveScreenShot(navigator.get(), QStringLiteral("retake_") + name, dialog);
    }

    struct Shown {
        QString objectName;
        bool dismissible;
        QString title;
        QString text;
    };
    std::vector<DialogAnswer> answers;
    std::vector<Shown> dialogs;
    QString dialogShot;
};
