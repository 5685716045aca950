/*
 * Checks how extensions become file dialog patterns, and how an override answers a request to open
 * files. Overrides stack: the newest one answers, and when its scope ends the one before it does
 * again.
 */
#include "platform/file_picker.h"

#include "wait_task.h"

#include <gtest/gtest.h>

using namespace qorb;

TEST(FilePicker, PatternsCoverBothLetterCases)
{
    // Blanks and leading dots are dropped, and repeats are found without regard to case: " .pdf",
    // "..PDF" and "Pdf" together give one pair, *.pdf *.PDF. An entry with nothing left is
    // skipped.
    const struct {
        const char *name;
        QStringList extensions;
        const char *patterns;
    } cases[] = {
        {"photos", {"jpeg", "jpg", "png"}, "*.jpeg *.JPEG *.jpg *.JPG *.png *.PNG"},
        {"dots, blanks and repeats in any case", {" .pdf", "..PDF", "Pdf", "zip "}, "*.pdf *.PDF *.zip *.ZIP"},
        {"nothing usable", {"", "."}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filePickerPatterns(c.extensions).toStdString(), c.patterns);
    }
}

TEST(FilePicker, OverrideAnswersInFrontOfTheInstalledDialogAndIsRemovedAfterwards)
{
    // Has to come before the first override, while nothing can answer.
    EXPECT_THROW(waitTask(FilePicker::open({})), FilePickerUnavailable);

    FilePickerOverride installed([](const FilePickRequest &) { return QStringList{QStringLiteral("/installed")}; });
    FilePickRequest seen;
    {
        FilePickerOverride override([&](const FilePickRequest &r) {
            seen = r;
            return QStringList{QStringLiteral("/chosen.png")};
        });
        EXPECT_EQ(waitTask(FilePicker::open({{QStringLiteral("png")}, false, QStringLiteral("Pick")})),
                  QStringList{QStringLiteral("/chosen.png")});
        EXPECT_EQ(seen.extensions, QStringList{QStringLiteral("png")});
        EXPECT_EQ(seen.title, QStringLiteral("Pick"));
    }
    EXPECT_EQ(waitTask(FilePicker::open({})), QStringList{QStringLiteral("/installed")});
}
