#include "host/qt/prompt_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>

namespace qorb::host {
namespace {

// Renders the display-check prompt as the host shows it, for a person to look at.
TEST(PromptDialogScreenshot, DisplayCheckPrompt)
{
    const std::vector<PromptButton> buttons = {{1, u"Continue"}, {2, u"Exit"}};
    PromptDialog dialog(QStringLiteral("Display size check"),
                        QStringLiteral("The application window does not fit within the available display area. "
                                       "Continue anyway or exit the application?"),
                        buttons);
    dialog.adjustSize();
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPixmap picture = dialog.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/preflight_prompt.png")));
}

} // namespace
} // namespace qorb::host
