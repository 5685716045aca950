/*
 * Checks two defences against markup from outside: the bounded rewriting that safeHtml does, and
 * the switch that makes automatic labels show plain text. The first test runs a table of inputs
 * through safeHtml with small limits, compares the flags and, where given, the exact markup, then
 * loads the result into a QTextDocument to see which words a reader gets. The second installs the
 * label rule on the application and checks text formats once the window has been shown.
 */
#include "ui/widgets/safe_html.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocument>

namespace {

QString repeated(const char *part, int times)
{
    return QString::fromLatin1(part).repeated(times);
}

} // namespace

// What the text engine gets: ordinary markup as it was, hostile markup bounded, and the words
// readable either way.
TEST(SafeHtml, BoundsMarkupAndKeepsItsWords)
{
    // Small limits keep the inputs short: 20 nested divs already pass a depth of 16, while 40
    // unclosed paragraphs must not, since each one ends the one before.
    const SafeHtmlLimits limits{.maxChars = 2000, .maxDepth = 16};
    struct Case {
        const char *name;
        QString input;
        const char *html; // expected result, or nullptr
        const char *text; // the text the document shows
        bool flattened;
        bool cut;
        // Markup that must not survive in the result. It defaults to nullptr, so only the cut
        // cases name one.
        const char *absent = nullptr;
    };
    // The cut cases are counted to the character. "<div><b>" is 8 long, so with 1989 letters the
    // limit of 2000 falls 3 characters into "&amp;", after "&am"; with 1990 it falls just after
    // "<i".
    const Case cases[] = {
        {"ordinary message", QStringLiteral("<p>Hello <b>Ana</b>, see <a href=\"https://x.example/?a=1&amp;b=2\">the guide</a></p>"),
         "<p>Hello <b>Ana</b>, see <a href=\"https://x.example/?a=1&amp;b=2\">the guide</a></p>", "Hello Ana, see the guide",
         false, false},
        {"siblings left open do not nest", repeated("<p>para", 40) + repeated("<ul><li>a<li>b</ul>", 20)
             + repeated("<table><tr><td>c<td>d<tr><td>e</table>", 10), nullptr, "para", false, false},
        {"self-closed elements do not nest", repeated("<div/>", 100) + QStringLiteral("end"), nullptr, "end", false, false},
        {"closing tags that match nothing are dropped", QStringLiteral("</td></table>x</b>"), "x", "x", false, false},
        {"too deep: plain text, one line per block",
         repeated("<div>", 20) + QStringLiteral("A &amp; B<br>C&#233;<li>D</li>") + repeated("</div>", 20),
         "<p>A &amp; B<br>C\u00e9<br>D</p>", "A & B\nC\u00e9\nD", true, false},
        {"pictures, scripts and comments left out, style kept",
         QStringLiteral("<style>p{color:red}</style><img src=x width=99999><script>alert(1)</script><!-- note --><p>t</p>"),
         "<style>p{color:red}</style><p>t</p>", "t", false, false},
        {"spans and sizes clamped", QStringLiteral("<table width=\"999999\"><tr><td colspan='1000000' rowspan=7>x</td></tr></table>"),
         "<table width=\"4096\"><tr><td colspan=\"64\" rowspan=\"7\">x</td></tr></table>", "x", false, false},
        {"cut before a broken entity, open elements closed, note after",
         QStringLiteral("<div><b>") + repeated("y", 1989) + QStringLiteral("&amp;more"), nullptr,
         "Shortened: the rest is too long to show.", false, true, "&am"},
        {"cut before a broken tag", QStringLiteral("<div><b>") + repeated("y", 1990) + QStringLiteral("<i class=\"z\">more</i>"),
         nullptr, "Shortened: the rest is too long to show.", false, true, "class"},
        {"bare angle brackets stay text", QStringLiteral("a < b > c"), "a &lt; b > c", "a < b > c", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SafeHtml safe = safeHtml(c.input, limits);
        EXPECT_EQ(safe.flattened, c.flattened);
        EXPECT_EQ(safe.cut, c.cut);
        if (c.html) {
            EXPECT_EQ(safe.html, QString::fromUtf8(c.html));
        }
        QTextDocument document;
        document.setHtml(safe.html);
        // Contains rather than equals, because the repeated inputs show their words many times and
        // a cut one shows its letters before the note.
        EXPECT_TRUE(document.toPlainText().contains(QString::fromUtf8(c.text))) << document.toPlainText().toStdString();
        if (c.absent) {
            EXPECT_FALSE(safe.html.contains(QLatin1String(c.absent)));
        }
        if (c.cut) {
            // The letter y directly before the closing tags proves that the partial entity or tag
            // was dropped, and that the note stands outside the elements that were open.
            EXPECT_TRUE(safe.html.endsWith(QLatin1String("y</b></div><p><i>Shortened: the rest is too long to show.</i></p>")));
        }
    }
}

// Labels in the automatic format show backend text as plain text once polished; one asking for
// rich text keeps it.
TEST(SafeHtml, AutomaticLabelsShowPlainText)
{
    installPlainTextLabels(*qApp);
    const QString nested = repeated("<table><tr><td>", 3000) + QStringLiteral("name");
    QWidget window;
    auto *automatic = new QLabel(&window);
    auto *rich = new QLabel(&window);
    // Set before the window is shown, so the label is no longer in the automatic format when it is
    // polished.
    rich->setTextFormat(Qt::RichText);
    automatic->setText(nested);
    rich->setText(safeHtml(QStringLiteral("<b>bold</b>")).html);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(automatic->textFormat(), Qt::PlainText);
    EXPECT_EQ(rich->textFormat(), Qt::RichText);
    // A text set after polishing must not bring the automatic format back; the grab makes the
    // label paint it.
    automatic->setText(nested + QStringLiteral("<b>again</b>"));
    window.grab();
    EXPECT_EQ(automatic->textFormat(), Qt::PlainText);
}
