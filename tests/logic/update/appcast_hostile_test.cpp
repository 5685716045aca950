/*
 * Feeds the appcast selection crowded or unusual XML and checks both the verdict and the time
 * taken. Each text must either be read without yielding an update or be refused with a format
 * error whose message holds a common phrase. A clock around each case turns slow attribute
 * handling into a test failure.
 */
#include "logic/update/desktop_update_appcast.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

QString withAttributes(int count, const QString &element = QStringLiteral("enclosure"))
{
    QString attributes;
    // Each attribute gets its own name and one equals sign, so 256 gives a0 to a255 and no
    // duplicate name can cause the refusal.
    for (int i = 0; i < count; ++i)
        attributes += QStringLiteral(" a%1=\"\"").arg(i);
    return QStringLiteral("<rss><channel><item><%1%2/></item></channel></rss>").arg(element, attributes);
}

} // namespace

// Attribute handling stays linear: a crowded element is refused before the XML reader's
// pairwise attribute check can take seconds.
TEST(AppcastHostile, CrowdedElementsAreRefusedQuickly)
{
    const AppcastVersion own = AppcastVersion::parse("1.1.22");
    struct Case {
        const char *name;
        QString text;
        bool refused;
    } cases[] = {
        {"80,000 attributes on one element", withAttributes(80'000), true},
        {"256 attributes", withAttributes(256), false},
        {"257 attributes", withAttributes(257), true},
        {"'=' inside quoted values do not count",
         QStringLiteral("<rss><channel><item a=\"%1\" b='%1'/></channel></rss>").arg(QString(4000, u'=')), false},
        {"'=' inside comments, CDATA and instructions do not count",
         QStringLiteral("<?xml version=\"1.0\"?><rss><!-- %1 --><channel><title><![CDATA[%1]]></title></channel></rss>")
             .arg(QString(4000, u'=')),
         false},
        {"document type declaration", QStringLiteral("<!DOCTYPE rss [<!ENTITY e \"x\">]><rss><channel/></rss>"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        try {
            EXPECT_FALSE(selectDesktopUpdate(c.text, own, QUrl(QStringLiteral("https://u.example/windows/appcast.xml"))));
            // Reached when nothing was thrown, so a text marked as refused that gets through fails
            // here.
            EXPECT_FALSE(c.refused);
        } catch (const AppcastFormatError &e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_NE(std::string(e.what()).find("Invalid update feed"), std::string::npos) << e.what();
        }
        // Linear takes milliseconds and pairwise checking seconds; the margin absorbs a loaded machine.
        EXPECT_LT(clock.elapsed(), 1000);
    }
}
