/*
 * Sets update state on a manager and checks what a card bound to it then shows. The fixture builds
 * environment, manager, parent widget and card in that order. One test publishes offers and the
 * installing flag directly; the other swaps the manager's install function for a coroutine stub
 * and waits for the card's install action to finish.
 */
#include "app_test_env.h"

#include "logic/service_registry.h"
#include "logic/update/desktop_update_manager.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/desktop_update_card.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace {

QCoro::Task<void> failingInstall(QString, QString, QString)
{
    throw std::runtime_error("installer missing");
    // Never reached, but it makes this function a coroutine, so the exception is stored in the
    // task and surfaces when awaited instead of being thrown at the call.
    co_return;
}

QCoro::Task<void> succeedingInstall(QString, QString, QString)
{
    co_return;
}

class DesktopUpdateCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<AppTestEnv>(QStringLiteral("http://127.0.0.1:9"));
        manager = std::make_unique<DesktopUpdateManager>();
        holder = std::make_unique<QWidget>();
        card = new DesktopUpdateCard(*manager, holder.get());
        // A child widget counts as visible only while its ancestors are shown, so every visibility
        // check depends on this.
        holder->show();
    }
    // Empty for a missing or hidden label too, so a non-empty result also proves the label is on
    // screen.
    QString text(const char *name) const
    {
        auto *label = card->findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QString();
    }
    bool shown(const char *name) const
    {
        auto *w = card->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisible();
    }
    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<DesktopUpdateManager> manager;
    std::unique_ptr<QWidget> holder;
    // Owned by holder, which is declared after manager and so destroyed first; the card never
    // outlives the manager it refers to.
    DesktopUpdateCard *card = nullptr;
};

TEST_F(DesktopUpdateCardTest, ShowsTheOfferAsCriticalOrOptional)
{
    EXPECT_FALSE(card->isVisible()); // no offer: no space taken

    const struct {
        bool critical;
        const char *title;
        bool criticalLine;
    } cases[] = {{true, "Update Required", true}, {false, "Update Available", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // The same card goes from critical to optional, so the second pass also checks that the
        // critical line disappears.
        manager->availableUpdate().set(DesktopUpdate{QStringLiteral("2.4.0"), c.critical});
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(text("desktopUpdateTitle"), QString::fromLatin1(c.title));
        EXPECT_EQ(text("desktopUpdateVersion"), QStringLiteral("QORB App 2.4.0"));
        EXPECT_EQ(shown("desktopUpdateCriticalText"), c.criticalLine);
    }

    manager->installing().set(true);
    EXPECT_FALSE(card->findChild<QPushButton *>(QStringLiteral("desktopUpdateInstall"))->isEnabled());
    EXPECT_TRUE(card->findChild<BusyButton *>(QStringLiteral("desktopUpdateInstall"))->isBusy());
    EXPECT_FALSE(card->findChild<QPushButton *>(QStringLiteral("desktopUpdateCheckAgain"))->isEnabled());
}

TEST_F(DesktopUpdateCardTest, InstallOutcomeDecidesBetweenHandoffNoteAndError)
{
    manager->availableUpdate().set(DesktopUpdate{QStringLiteral("2.4.0"), true});
    manager->_nativeInstall = succeedingInstall;
    waitTask(card->installAction());
    EXPECT_TRUE(shown("desktopUpdateHandoff"));

    // The handoff note is still showing from the first run, so this failure must also clear it.
    manager->_nativeInstall = failingInstall;
    waitTask(card->installAction());
    EXPECT_FALSE(shown("desktopUpdateHandoff"));
    EXPECT_FALSE(text("desktopUpdateError").isEmpty());
    EXPECT_TRUE(shown("desktopUpdateDiagnosticToggle"));
}

} // namespace
