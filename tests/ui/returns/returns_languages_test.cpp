#include "returns_screen_fixture.h"
#include "ui/demo_language.h"

#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rmas_page.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/paged_list/paged_list_model.h"
#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/timeline/rma_timeline_widget.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>

namespace {

class ReturnsLanguagesTest : public ReturnsScreenTest {
protected:
    // The pieces a shown text is made of: separated by commas, dashes, line breaks or the
    // space after a glyph.
    static QStringList pieces(const QString &text)
    {
        static const QRegularExpression separator(QStringLiteral(R"(,\s|\s-\s|\n|\s{2,}|:\s)"));
        QStringList out;
        for (const QString &piece : text.split(separator, Qt::SkipEmptyParts))
            out << piece.trimmed();
        return out;
    }

    // Every text a page shows or names: labels, buttons and assistive names.
    static QStringList shownTexts(QWidget *page)
    {
        QStringList out;
        for (const QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisibleTo(page))
                out << label->text() << label->accessibleName();
        for (const FitLabel *label : page->findChildren<FitLabel *>())
            if (label->isVisibleTo(page))
                out << label->text();
        for (const QAbstractButton *button : page->findChildren<QAbstractButton *>())
            if (button->isVisibleTo(page))
                out << button->text() << button->accessibleName();
        for (const RmaTimelineWidget *timeline : page->findChildren<RmaTimelineWidget *>())
            for (const TimelineStatusInfo &step : timeline->steps().steps)
                out << step.name;
        return out;
    }

    // The English keys of the shown pieces whose map gives them other words.
    static QStringList english(const QStringList &texts, const Json &map)
    {
        QStringList out;
        for (const QString &text : texts) {
            for (const QString &piece : pieces(text)) {
                for (const auto &[key, value] : map.items()) {
                    const QString english = QString::fromStdString(key);
                    if (value.is_string() && value.get<std::string>() != key
                        && piece.compare(english, Qt::CaseInsensitive) == 0)
                        out << piece + QStringLiteral(" (in \"") + text + QStringLiteral("\")");
                }
            }
        }
        out.removeDuplicates();
        return out;
    }
};

} // namespace

// In every shipped language the return list, each demo return's page and its timeline show the
// words of that language's map: no state, operation or step is left in English.
TEST_F(ReturnsLanguagesTest, ReturnScreensShowNoEnglishTheMapsTranslate)
{
    const Json maps = demoTranslationMaps();
    for (const char *locale : {"es_ES", "de_DE", "fr_FR", "it_IT"}) {
        SCOPED_TRACE(locale);
        const Json &map = maps[locale];
        const auto word = [&](const char *key) { return QString::fromStdString(map.at(key).get<std::string>()); };
        DemoLanguage language{QLocale(QString::fromLatin1(locale))};

        auto *list = qobject_cast<RmasPage *>(openRoute(QStringLiteral("/returns"), {}));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(waitUntil([&] { return list->list()->rowCount() == 5; }));
        QTest::qWait(300);
        QStringList rows;
        for (int i = 0; i < list->list()->rowCount(); ++i) {
            const QModelIndex index = list->list()->model()->index(i, 0);
            rows << index.data(Qt::DisplayRole).toString() << index.data(Qt::AccessibleDescriptionRole).toString();
        }
        EXPECT_EQ(english(rows, map), QStringList{});
        // RMA0001: repaired, confirmed.
        EXPECT_TRUE(rows.join(QLatin1Char('\n')).contains(word("Repair") + QStringLiteral(", ") + word("Confirmed")))
            << rows.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(navigator->grab().save(screenshotPath((QStringLiteral("rma_list_") + QString::fromLatin1(locale)
                                                           + QStringLiteral(".png")).toLatin1().constData())));

        for (int id = 1; id <= 5; ++id) {
            SCOPED_TRACE(id);
            auto *page = qobject_cast<RmaPage *>(openRoute(QStringLiteral("/rma"), id));
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(waitUntil([page] { return page->view() == RmaPage::View::shown && !page->isLoading(); }));
            QTest::qWait(200);
            EXPECT_EQ(english(shownTexts(page), map), QStringList{});
            if (auto *timeline = page->findChild<RmaTimelineWidget *>()) {
                QStringList steps;
                for (const TimelineStatusInfo &step : timeline->steps().steps)
                    steps << step.name;
                EXPECT_EQ(steps, (QStringList{word("Confirmed"), word("In Progress"), word("Done")}));
            }
            EXPECT_TRUE(navigator->grab().save(screenshotPath(
                (QStringLiteral("rma_detail_") + QString::number(id) + QLatin1Char('_') + QString::fromLatin1(locale)
                 + QStringLiteral(".png")).toLatin1().constData())));
        }
    }
}
