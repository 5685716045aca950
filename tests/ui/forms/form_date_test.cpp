#include "i18n/supported_locales.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QCalendarWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QDate kDate(2024, 9, 20);

// A shown date field that "05/09/2024" was typed into and left with Enter.
struct TypedDate {
    QWidget window;
    Form form;
    FormDate *date = nullptr;

    TypedDate()
    {
        window.setLayout(new QVBoxLayout);
        date = new FormDate(&form, QStringLiteral("delivery"), QVariant(), &window);
        window.layout()->addWidget(date);
        window.show();
        date->lineEdit()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(date->lineEdit(), QStringLiteral("05/09/2024"));
        QTest::keyClick(date->lineEdit(), Qt::Key_Return); // the field is done with
    }
    QDate read() const { return form.value(QStringLiteral("delivery")).toDate(); }
};

// Each locale reads a date typed as its users type it: with or without the spaces of its
// format, without the direction marks nobody types, with or without its own literal, in its
// own digits, and as yyyy-MM-dd; what the field writes reads back as the same date. Spaces
// and marks part nothing but separators: a number split in two, numbers with no separator,
// a year of two digits or a literal that is not the locale's are refused.
TEST(FormDateLocales, ReadsADateTypedAsItsUsersTypeIt)
{
    const struct {
        const char *locale;
        const char *format;
        std::vector<const char *> typed;
        std::vector<const char *> refused;
    } cases[] = {
        {"en_US", "M/d/yyyy", {"9/20/2024", "09/20/2024", " 9 / 20 / 2024 "}, {"20/9/2024", "9/20/24"}},
        {"en_GB", "dd/MM/yyyy", {"20/09/2024", "20/9/2024"}, {"9/20/2024"}},
        {"es_ES", "d/M/yyyy", {"20/9/2024", "20/09/2024"}, {"20-9-2024"}},
        {"de_DE", "dd.MM.yyyy", {"20.09.2024", "20.9.2024", "20. 9. 2024"}, {"2 0.09.2024", "20.09.24"}},
        {"fr_FR", "dd/MM/yyyy", {"20/09/2024", "20/9/2024"}, {"20.09.2024"}},
        {"it_IT", "dd/MM/yyyy", {"20/09/2024", "20/9/2024"}, {"20/09/24"}},
        {"bg_BG", "d.MM.yyyy 'г'.", {"20.09.2024 г.", "20.09.2024г.", "20.9.2024", "20.09.2024 Г."}, {"20.09.2024 x"}},
        {"ar_EG", "d\u200F/M\u200F/yyyy", {"20/9/2024", "20 / 09 / 2024", "٢٠/٩/٢٠٢٤", "\u200F20\u200F/9\u200F/2024"},
         {"20\u200F9/2024"}},
        {"ar_SA", "d\u200F/M\u200F/yyyy", {"20/9/2024", "٢٠\u061C/٩\u061C/٢٠٢٤", "\u206720/9/2024\u2069"}, {"9/20/2024"}},
        {"ko_KR", "yyyy. M. d.", {"2024. 9. 20.", "2024.9.20", "2024.09.20."}, {"24. 9. 20."}},
        {"hu_HU", "yyyy. MM. dd.", {"2024. 09. 20.", "2024.09.20.", "2024.9.20"}, {"2024. 09. 20. 12"}},
        {"sk_SK", "d. M. yyyy", {"20. 9. 2024", "20.9.2024", "20.09.2024"}, {"20 9 2024"}},
        {"hr_HR", "dd. MM. yyyy.", {"20. 09. 2024.", "20.09.2024.", "20.9.2024"}, {"20..09.2024"}},
        {"sl_SI", "d. MM. yyyy", {"20. 09. 2024", "20.9.2024"}, {"20.9 2024"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QString format = FormDate::displayFormat(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(format.toStdString(), std::string(c.format));
        std::vector<QString> typed = {QStringLiteral("2024-09-20"), kDate.toString(format)};
        for (const char *text : c.typed)
            typed.push_back(QString::fromUtf8(text));
        for (const QString &text : typed) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(FormDate::parse(text, format), std::optional<QDate>(kDate));
        }
        for (const char *text : c.refused) {
            SCOPED_TRACE(text);
            EXPECT_EQ(FormDate::parse(QString::fromUtf8(text), format), std::nullopt);
        }
    }
}

QCoro::Task<Json> germanTable(QString, QLocale locale)
{
    Json table = Json::object();
    if (locale.language() == QLocale::German) {
        table["Enter a valid date ({format} or yyyy-MM-dd)"] = "Gültiges Datum eingeben ({format} oder yyyy-MM-dd)";
        table["Open calendar: {label}"] = "Kalender öffnen: {label}";
    }
    co_return table;
}

// The field follows the language chosen in the program, not the system's: its format,
// placeholder, error and calendar button change with the language, and a date shown stays
// that date in the new format.
TEST(FormDateLocales, FollowsTheProgramsLanguage)
{
    auto &layer = qorb::Translations::instance();
    const QLocale system;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), {}, germanTable);
    layer.setTableForTesting(Json::object());
    layer.setInitialLocale(qorb::fallbackLocale());
    {
        QWidget window;
        window.setLayout(new QVBoxLayout);
        Form form;
        auto *shown = new FormDate(&form, QStringLiteral("shown"), kDate, &window);
        shown->setLabel(QStringLiteral("Delivery"));
        auto *wrong = new FormDate(&form, QStringLiteral("wrong"), QVariant(), &window);
        wrong->lineEdit()->setText(QStringLiteral("next week"));
        wrong->validate();
        EXPECT_EQ(shown->lineEdit()->placeholderText(), QStringLiteral("M/d/yyyy"));
        EXPECT_EQ(shown->lineEdit()->text(), QStringLiteral("9/20/2024"));
        EXPECT_EQ(wrong->errorText(), QStringLiteral("Enter a valid date (M/d/yyyy or yyyy-MM-dd)"));

        qorb::test::waitTask(layer.setLocale(QLocale(QLocale::German, QLocale::Germany)));
        EXPECT_EQ(shown->format(), QStringLiteral("dd.MM.yyyy"));
        EXPECT_EQ(shown->lineEdit()->placeholderText(), QStringLiteral("dd.MM.yyyy"));
        EXPECT_EQ(shown->lineEdit()->text(), QStringLiteral("20.09.2024"));
        EXPECT_EQ(form.value(QStringLiteral("shown")).toDate(), kDate);
        EXPECT_EQ(shown->calendarButton()->accessibleName(), QStringLiteral("Kalender öffnen: Delivery"));
        EXPECT_EQ(wrong->errorText(), QStringLiteral("Gültiges Datum eingeben (dd.MM.yyyy oder yyyy-MM-dd)"));
        EXPECT_EQ(wrong->lineEdit()->text(), QStringLiteral("next week")) << "text that is no date stays";

        wrong->lineEdit()->setText(QStringLiteral("1. 10. 2024"));
        EXPECT_EQ(form.value(QStringLiteral("wrong")).toDate(), QDate(2024, 10, 1));
        EXPECT_EQ(wrong->errorText(), QString());
    }
    QLocale::setDefault(system);
    layer.configure({}, qorb::fallbackLocale(), {}, {});
    layer.setTableForTesting(Json::object());
    layer.setInitialLocale(qorb::fallbackLocale());
}

// The system's own short date counts when the system speaks the program's language (a
// British clinic in the English program types the day first); a system in another language
// that writes numeric dates gives its order of day, month and year to the program's format.
// "05/09/2024" typed and the field left: the date the form holds and the text the field then
// shows.
TEST(FormDateLocales, FollowsTheSystemsTerritoryInTheProgramsLanguage)
{
    auto &layer = qorb::Translations::instance();
    const QByteArray device = qgetenv("QORB_DEVICE_LOCALE");
    const QDate fifthOfSeptember(2024, 9, 5);
    const QDate ninthOfMay(2024, 5, 9);
    const struct {
        const char *program;
        const char *system;
        const char *placeholder;
        QDate read;
        const char *shown;
    } cases[] = {
        {"en_US", "en_GB", "dd/MM/yyyy", fifthOfSeptember, "05/09/2024"},
        {"en_US", "en_AU", "d/M/yyyy", fifthOfSeptember, "5/9/2024"},
        {"en_US", "en_IN", "dd/MM/yyyy", fifthOfSeptember, "05/09/2024"},
        {"en_US", "en_NZ", "d/MM/yyyy", fifthOfSeptember, "5/09/2024"},
        {"en_US", "en_US", "M/d/yyyy", ninthOfMay, "5/9/2024"},
        {"en_US", "de_DE", "d/M/yyyy", fifthOfSeptember, "5/9/2024"},
        {"en_US", "pt_BR", "d/M/yyyy", fifthOfSeptember, "5/9/2024"},
        {"en_US", "el_GR", "d/M/yyyy", fifthOfSeptember, "5/9/2024"},
        {"en_US", "es_MX", "d/M/yyyy", fifthOfSeptember, "5/9/2024"},
        {"en_US", "de_CH", "d/M/yyyy", fifthOfSeptember, "5/9/2024"},
        {"en_US", "fr_CA", "yyyy/M/d", QDate(), "05/09/2024"},
        {"en_US", "C", "M/d/yyyy", ninthOfMay, "5/9/2024"},
        {"es_ES", "es_MX", "dd/MM/yyyy", fifthOfSeptember, "05/09/2024"},
        {"es_ES", "en_US", "M/d/yyyy", ninthOfMay, "5/9/2024"},
        {"de_DE", "en_GB", "dd.MM.yyyy", QDate(), "05/09/2024"},
        {"fr_FR", "fr_CA", "yyyy-MM-dd", QDate(), "05/09/2024"},
        {"it_IT", "it_CH", "dd.MM.yyyy", QDate(), "05/09/2024"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " program on a " + c.system + " system");
        qputenv("QORB_DEVICE_LOCALE", c.system);
        layer.setInitialLocale(QLocale(QString::fromLatin1(c.program)));
        TypedDate typed;
        EXPECT_EQ(typed.date->lineEdit()->placeholderText().toStdString(), c.placeholder);
        EXPECT_EQ(typed.read(), c.read);
        EXPECT_EQ(typed.date->lineEdit()->text().toStdString(), c.shown);
        if (c.read.isValid()) {
            EXPECT_EQ(typed.date->errorText(), QString());
        } else {
            EXPECT_FALSE(typed.date->errorText().isEmpty()) << "refused, never read as another date";
        }
    }
    if (device.isNull())
        qunsetenv("QORB_DEVICE_LOCALE");
    else
        qputenv("QORB_DEVICE_LOCALE", device);
    layer.setInitialLocale(qorb::fallbackLocale());
}

// The calendar's weeks start as the system's do where it writes numeric short dates, whose
// order the field's dates follow in any language: Monday for a British or German clinic in the
// English program. A system without numeric dates leaves it to the program's language.
TEST(FormDateLocales, TheCalendarsWeeksStartAsTheFieldsDatesAreWritten)
{
    auto &layer = qorb::Translations::instance();
    const QByteArray device = qgetenv("QORB_DEVICE_LOCALE");
    const struct {
        const char *program;
        const char *system;
        Qt::DayOfWeek first;
    } cases[] = {
        {"en_US", "en_GB", Qt::Monday},
        {"en_US", "en_US", Qt::Sunday},
        {"en_US", "de_DE", Qt::Monday},
        {"de_DE", "en_US", Qt::Sunday},
        {"en_US", "C", Qt::Sunday},
        {"de_DE", "C", Qt::Monday},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " program on a " + c.system + " system");
        qputenv("QORB_DEVICE_LOCALE", c.system);
        layer.setInitialLocale(QLocale(QString::fromLatin1(c.program)));
        TypedDate typed;
        typed.date->openCalendar();
        EXPECT_EQ(typed.date->calendar()->firstDayOfWeek(), c.first);
        typed.date->calendar()->window()->close();
    }
    if (device.isNull())
        qunsetenv("QORB_DEVICE_LOCALE");
    else
        qputenv("QORB_DEVICE_LOCALE", device);
    layer.setInitialLocale(qorb::fallbackLocale());
}

// Run by the test below as a program of its own, in the system locale it is given.
TEST(FormDateSystemLocale, WrittenAndReadInTheGivenEnvironment)
{
    const QString program = qEnvironmentVariable("QORB_TEST_SYSTEM_LOCALE");
    if (program.isEmpty())
        GTEST_SKIP() << "run by FormDateLocales.FollowsTheSystemsOwnDateSettings";
    auto &layer = qorb::Translations::instance();
    // "start": the language the program starts in on this system.
    layer.setInitialLocale(program == QLatin1String("start") ? qorb::resolveSupportedLocale(layer.deviceLocale())
                                                             : QLocale(program));
    TypedDate typed;
    const QDate read = typed.read();
    std::printf("PLACEHOLDER %s\nREAD %s\n", qPrintable(typed.date->lineEdit()->placeholderText()),
                read.isValid() ? qPrintable(read.toString(Qt::ISODate)) : "none");
}

// The system's locale as the process gets it, one setting a category: the date settings
// (LC_TIME) apart from the language, none at all, C. A date setting with no numeric short
// date (C, POSIX) says nothing of the order: the program's language does.
TEST(FormDateLocales, FollowsTheSystemsOwnDateSettings)
{
    const struct {
        const char *environment; // space-separated settings; every other locale setting unset
        const char *program; // "start": the language the program starts in there
        const char *placeholder;
        const char *read; // what "05/09/2024" reads as
    } cases[] = {
        {"LANG=de_DE.UTF-8 LC_TIME=C.UTF-8", "de_DE", "dd.MM.yyyy", "none"},
        {"LANG=de_DE.UTF-8 LC_TIME=POSIX", "de_DE", "dd.MM.yyyy", "none"},
        {"LANG=es_ES.UTF-8 LC_TIME=C", "es_ES", "d/M/yyyy", "2024-09-05"},
        {"LANG=en_US.UTF-8 LC_TIME=en_GB.UTF-8", "en_US", "dd/MM/yyyy", "2024-09-05"},
        {"LANG=en_GB.UTF-8", "en_US", "dd/MM/yyyy", "2024-09-05"},
        {"LANG=en_AU.UTF-8", "en_US", "d/M/yyyy", "2024-09-05"},
        {"LANG=en_US.UTF-8 LC_TIME=C.UTF-8", "en_US", "M/d/yyyy", "2024-05-09"},
        {"", "en_US", "M/d/yyyy", "2024-05-09"},
        {"LANG=C", "de_DE", "dd.MM.yyyy", "none"},
        {"LANG=de_CH.UTF-8", "de_DE", "dd.MM.yyyy", "none"},
        {"LANG=fr_CA.UTF-8", "fr_FR", "yyyy-MM-dd", "none"},
        {"LANG=es_MX.UTF-8", "es_ES", "dd/MM/yyyy", "2024-09-05"},
        // Systems in a language the program does not ship start it in English.
        {"LANG=pt_BR.UTF-8", "start", "d/M/yyyy", "2024-09-05"},
        {"LANG=el_GR.UTF-8", "start", "d/M/yyyy", "2024-09-05"},
        {"LANG=es_MX.UTF-8", "en_US", "d/M/yyyy", "2024-09-05"},
        {"LANG=de_CH.UTF-8", "en_US", "d/M/yyyy", "2024-09-05"},
        {"LANG=fr_CA.UTF-8", "en_US", "yyyy/M/d", "none"},
        {"LANG=C LC_TIME=en_GB.UTF-8", "start", "d/M/yyyy", "2024-09-05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " program, system \"" + c.environment + "\"");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &key : environment.keys())
            if (key.startsWith(QLatin1String("LC_")) || key == QLatin1String("LANG") || key == QLatin1String("LANGUAGE")
                || key == QLatin1String("QORB_DEVICE_LOCALE"))
                environment.remove(key);
        for (const QString &setting : QString::fromLatin1(c.environment).split(u' ', Qt::SkipEmptyParts))
            environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        environment.insert(QStringLiteral("QORB_TEST_SYSTEM_LOCALE"), QString::fromLatin1(c.program));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FormDateSystemLocale.WrittenAndReadInTheGivenEnvironment")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("PLACEHOLDER ") + QString::fromLatin1(c.placeholder) + u'\n'))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("READ ") + QString::fromLatin1(c.read) + u'\n')) << out.toStdString();
    }
}

} // namespace
