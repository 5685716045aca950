#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A C++ source cut into the pieces the key search needs: names, string literals (their
// text, escapes read) and single punctuation characters; comments are left out.
struct Token {
    enum Kind { name, literal, punct } kind;
    std::string text;
};

std::vector<Token> tokenize(const std::string &src)
{
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            i = src.find('\n', i);
            i = i == std::string::npos ? n : i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            i = src.find("*/", i + 2);
            i = i == std::string::npos ? n : i + 2;
        } else if (c == '"') {
            std::string text;
            for (++i; i < n && src[i] != '"'; ++i) {
                if (src[i] == '\\' && i + 1 < n) {
                    const char e = src[++i];
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    text += src[i];
                }
            }
            ++i;
            // Adjacent literals are one text.
            if (!out.empty() && out.back().kind == Token::literal)
                out.back().text += text;
            else
                out.push_back({Token::literal, text});
        } else if (c == '\'') {
            // A character literal, skipped whole.
            for (++i; i < n && src[i] != '\''; ++i)
                i += src[i] == '\\';
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_'))
                ++i;
            std::string word = src.substr(start, i - start);
            // String prefixes (u"", u8"", L"") belong to the literal.
            if (i < n && src[i] == '"' && (word == "u" || word == "u8" || word == "U" || word == "L"))
                continue;
            out.push_back({Token::name, std::move(word)});
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                out.push_back({Token::punct, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

// The literals of the first argument of every call to the translation layer (tr() and the
// return wizard's translated()), and every literal marked as a key for a later lookup.
void collectKeys(const std::vector<Token> &tokens, std::set<std::string> &keys)
{
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (t.kind != Token::name || tokens[i + 1].text != "(")
            continue;
        const bool call = t.text == "tr" || t.text == "translated";
        if (!call && t.text != "QORB_TR_KEY")
            continue;
        int depth = 0;
        for (size_t j = i + 1; j < tokens.size(); ++j) {
            const Token &a = tokens[j];
            if (a.kind == Token::punct && (a.text == "(" || a.text == "{" || a.text == "["))
                ++depth;
            else if (a.kind == Token::punct && (a.text == ")" || a.text == "}" || a.text == "]"))
                --depth;
            if (depth == 0 || (call && depth == 1 && a.text == ","))
                break;
            if (a.kind == Token::literal)
                keys.insert(a.text);
        }
    }
}

// The program's texts that stay as they are in every language.
const std::set<std::string> &fixedTexts()
{
    static const std::set<std::string> texts = {
        // The brand, before the offered version.
        "QORB App ",
        // A key name after a tooltip, and the unit after a playback speed.
        " (F5)",
        "x",
        // The screen that says the backend cannot be reached: the backend serves the maps.
        "No connection to the service!",
        "Make sure you have a proper Internet connection on your device.",
        "Please try again in a few minutes; if the problem persists, contact us!.",
        "Retry",
    };
    return texts;
}

// Calls whose text argument (by position) is shown or read out: Qt's setters and
// constructors, and the kit's and the pages' own text helpers.
const std::map<std::string, int> &textSinks()
{
    static const std::map<std::string, int> sinks = [] {
        std::map<std::string, int> m;
        for (const char *name :
             {"setText", "setPlaceholderText", "setToolTip", "setAccessibleName", "setAccessibleDescription",
              "setWindowTitle", "setStatusTip", "setWhatsThis", "setTitle", "setLabel", "setHelpText", "addItem",
              "insertItem", "setItemText", "setTabText", "QLabel", "QPushButton", "QCheckBox", "QRadioButton",
              "QGroupBox", "QAction", "setAnnouncement", "wrapped", "wrappedText", "paragraph", "textLabel", "note",
              "message", "heading", "errorLabel", "centredText", "fitted", "raisedButton"})
            m[name] = 0;
        m["setTextWithIcon"] = 2;
        return m;
    }();
    return sinks;
}

// A literal that reads as words: letters outside {placeholders}, and no markup.
bool readsAsWords(const std::string &text)
{
    if (fixedTexts().count(text))
        return false;
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && text[first] == '<')
        return false;
    int depth = 0;
    for (const char c : text) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (depth == 0 && std::isalpha(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

size_t closingOf(const std::vector<Token> &tokens, size_t open)
{
    int depth = 0;
    for (size_t j = open; j < tokens.size(); ++j) {
        const Token &a = tokens[j];
        if (a.kind == Token::punct && (a.text == "(" || a.text == "{" || a.text == "["))
            ++depth;
        else if (a.kind == Token::punct && (a.text == ")" || a.text == "}" || a.text == "]"))
            --depth;
        if (depth == 0)
            return j;
    }
    return tokens.size();
}

// The literals in tokens [from, to) that reach the text itself: argument `wanted` (-1: any),
// not inside the translation layer or another call (their arguments are not the text), only
// inside the string wrappers.
void directLiterals(const std::vector<Token> &tokens, size_t from, size_t to, int wanted, std::vector<std::string> &out)
{
    static const std::set<std::string> wrappers = {"QStringLiteral", "QLatin1String", "QString", "fromUtf8",
                                                   "fromLatin1"};
    int argument = 0;
    int depth = 0;
    for (size_t j = from; j < to; ++j) {
        const Token &a = tokens[j];
        if (a.kind == Token::name && j + 1 < to && tokens[j + 1].text == "(" && !wrappers.count(a.text))
            j = closingOf(tokens, j + 1);
        else if (a.kind == Token::punct && (a.text == "(" || a.text == "{" || a.text == "["))
            ++depth;
        else if (a.kind == Token::punct && (a.text == ")" || a.text == "}" || a.text == "]"))
            --depth;
        else if (a.kind == Token::punct && a.text == "," && depth == 0)
            ++argument;
        else if (a.kind == Token::literal && (wanted < 0 || argument == wanted) && readsAsWords(a.text))
            out.push_back(a.text);
    }
}

// Literals shown without the translation layer: given to a text call, or assigned to a
// variable that is then given whole to one.
std::vector<std::string> untranslatedTexts(const std::vector<Token> &tokens)
{
    std::vector<std::string> out;
    std::set<std::string> variables;
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        const auto sink = textSinks().find(tokens[i].text);
        if (tokens[i].kind != Token::name || sink == textSinks().end() || tokens[i + 1].text != "(")
            continue;
        const size_t close = closingOf(tokens, i + 1);
        directLiterals(tokens, i + 2, close, sink->second, out);
        if (sink->second == 0 && tokens[i + 2].kind == Token::name && i + 3 <= close
            && (tokens[i + 3].text == ")" || tokens[i + 3].text == ","))
            variables.insert(tokens[i + 2].text);
    }
    for (size_t i = 1; i + 2 < tokens.size(); ++i) {
        if (tokens[i].kind != Token::name || !variables.count(tokens[i].text) || tokens[i + 1].text != "="
            || tokens[i + 2].text == "=" || tokens[i - 1].text == "." || tokens[i - 1].text == ">")
            continue;
        size_t end = i + 2;
        for (int depth = 0; end < tokens.size() && !(depth == 0 && tokens[end].text == ";"); ++end) {
            if (tokens[end].kind == Token::punct && (tokens[end].text == "(" || tokens[end].text == "{"))
                ++depth;
            else if (tokens[end].kind == Token::punct && (tokens[end].text == ")" || tokens[end].text == "}"))
                --depth;
        }
        directLiterals(tokens, i + 2, end, -1, out);
    }
    return out;
}

std::set<std::string> programKeys()
{
    std::set<std::string> keys;
    for (const char *folder : {"app", "qorb_camera", "host", "platform"}) {
        QDirIterator it(QStringLiteral(QORB_SOURCE_DIR "/") + QString::fromLatin1(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            collectKeys(tokenize(file.readAll().toStdString()), keys);
        }
    }
    return keys;
}

TEST(DemoTranslationsTest, SearchFindsTheKeysOfEveryKindOfCall)
{
    const char *source = R"src(
        // tr("a commented call")
        label->setText(qorb::tr(QStringLiteral("Plain")));
        x = qorb::tr(QStringLiteral("Step {activePage} / {totalPages}"), {{QStringLiteral("activePage"), a}});
        y = qorb::tr(wide ? QStringLiteral("Wide") : QStringLiteral("Narrow"));
        z = qorb::tr(QStringLiteral("Split over "
                                    "two lines \"quoted\""));
        const char *kTitle = QORB_TR_KEY("Marked");
        w = translated("Own helper");
        v = other(QStringLiteral("Not a key"), 'x');
    )src";
    std::set<std::string> keys;
    collectKeys(tokenize(source), keys);
    EXPECT_EQ(keys, (std::set<std::string>{"Plain", "Step {activePage} / {totalPages}", "Wide", "Narrow",
                                           "Split over two lines \"quoted\"", "Marked", "Own helper"}));
}

// Every text the program looks up has an entry in every map the demo backend serves, so a
// user who picks a language meets no English on the way.
TEST(DemoTranslationsTest, EveryKeyTheProgramUsesHasAnEntryInEachDemoMap)
{
    const std::set<std::string> keys = programKeys();
    for (const char *known : {"Start customization", "Step {activePage} / {totalPages}", "Photo 1", "Home"})
        ASSERT_TRUE(keys.count(known)) << known;

    std::ifstream in(QORB_DEVSERVER_DATA);
    const nlohmann::json data = nlohmann::json::parse(in);
    const nlohmann::json &maps = data.at("translations");
    for (const char *locale : {"en_US", "es_ES", "de_DE", "fr_FR", "it_IT"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(maps.contains(locale));
        std::string missing;
        for (const std::string &key : keys) {
            const auto entry = maps[locale].find(key);
            if (entry == maps[locale].end() || !entry->is_string() || entry->get<std::string>().empty())
                missing += "\n  " + key;
        }
        EXPECT_TRUE(missing.empty()) << "no entry for:" << missing;
    }
}

TEST(DemoTranslationsTest, TextCheckFindsWordsShownPastTheLayer)
{
    struct Case {
        const char *name;
        const char *source;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"setter", R"c(b->setText(QStringLiteral("Upload file"));)c", {"Upload file"}},
        {"constructor", R"c(new QPushButton(failed ? QStringLiteral("Retry upload") : QStringLiteral("Upload file"));)c",
         {"Retry upload", "Upload file"}},
        {"accessible name before an argument", R"c(m->setAccessibleName(QStringLiteral("Decrease quantity of ") + who);)c",
         {"Decrease quantity of "}},
        {"helper's text, not its role", R"c(c->addWidget(wrapped(QStringLiteral("Optional"), "muted"));)c", {"Optional"}},
        {"variable given whole", R"c(const QString tip = open ? QStringLiteral("Collapse") : QStringLiteral("Expand");
                                     b->setToolTip(tip);)c",
         {"Collapse", "Expand"}},
        {"through the layer", R"c(b->setText(qorb::tr(QStringLiteral("Upload file")));
                                  a->setAnnouncement(qorb::tr(QStringLiteral("Step {current} of {total}"), {{QStringLiteral("current"), n}}));)c",
         {}},
        {"marks, glyphs, markup, names and fixed texts",
         R"c(t->setText(name + QStringLiteral(" (*)")); g->setText(QStringLiteral("⇪"));
            h->setText(QStringLiteral("<b>") + x + QStringLiteral("</b>")); l->setText(entryText(e, "value"));
            v->setText(QStringLiteral("QORB App ") + version); p->setText(QStringLiteral("{n}/{total}"));)c",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(untranslatedTexts(tokenize(c.source)), c.found);
    }
}

// Every text the program shows or names goes through the translation layer.
TEST(DemoTranslationsTest, NoTextIsShownPastTheTranslationLayer)
{
    std::string found;
    for (const char *folder : {"app", "qorb_camera"}) {
        QDirIterator it(QStringLiteral(QORB_SOURCE_DIR "/") + QString::fromLatin1(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const std::string &text : untranslatedTexts(tokenize(file.readAll().toStdString())))
                found += "\n  " + path.toStdString() + ": \"" + text + "\"";
        }
    }
    EXPECT_TRUE(found.empty()) << "shown without the translation layer:" << found;
}

// Words folded for comparison: lower case, accents and umlauts dropped, cut to their first
// four letters, so that a plural or another gender of one word still matches.
std::set<QString> wordStems(const std::string &text)
{
    std::set<QString> stems;
    const QString folded = QString::fromStdString(text).normalized(QString::NormalizationForm_D).toLower();
    QString word;
    for (const QChar c : folded + QLatin1Char(' ')) {
        if (c.isLetter())
            word += c;
        else if (!c.isMark()) {
            if (word.size() >= 4)
                stems.insert(word.left(4));
            word.clear();
        }
    }
    return stems;
}

// In each language, texts for different things shown side by side share no word, and a
// term reads the same inside the sentences that use it.
TEST(DemoTranslationsTest, DemoMapsWordDifferentThingsDifferentlyAndOneThingAlike)
{
    std::ifstream in(QORB_DEVSERVER_DATA);
    const nlohmann::json maps = nlohmann::json::parse(in).at("translations");
    const std::pair<const char *, const char *> distinct[] = {
        {"Mockups", "Draft"},        // the home's side panel beside an order's state
        {"Mockup", "Draft"},         // the order page's action beside its state
        {"PO Confirm", "CONFIRM ORDER"},  // the order page's action beside the wizard's last button
        {"Retake", "Resume"},        // taking photos again beside going on with paused uploads
    };
    const std::pair<const char *, const char *> alike[] = {
        {"Allowed formats", "{file} is not of an allowed format. Allowed formats: {formats}"},
        {"My Orders", "Your order {order} was confirmed in the meantime. You can find it in My Orders."},
    };
    for (const char *locale : {"es_ES", "de_DE", "fr_FR", "it_IT"}) {
        SCOPED_TRACE(locale);
        const nlohmann::json &map = maps.at(locale);
        for (const auto &[a, b] : distinct) {
            const std::string ta = map.at(a), tb = map.at(b);
            std::set<QString> shared;
            const std::set<QString> sa = wordStems(ta), sb = wordStems(tb);
            std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(shared, shared.end()));
            EXPECT_TRUE(shared.empty()) << a << " \"" << ta << "\" and " << b << " \"" << tb << "\"";
        }
        for (const auto &[term, sentence] : alike) {
            const std::string tt = map.at(term), ts = map.at(sentence);
            EXPECT_TRUE(QString::fromStdString(ts).contains(QString::fromStdString(tt), Qt::CaseInsensitive))
                << term << " \"" << tt << "\" in \"" << ts << "\"";
        }
    }
}

// Titles of what the user may do read as titles, not as a status of work under way; a
// sentence that points at the button below it does not name the Next button.
TEST(DemoTranslationsTest, DemoMapsWordTitlesAsTitlesAndPointAtTheRightButton)
{
    std::ifstream in(QORB_DEVSERVER_DATA);
    const nlohmann::json maps = nlohmann::json::parse(in).at("translations");
    const struct {
        const char *locale;
        const char *underWay; // how the language words work under way
    } languages[] = {
        {"es_ES", R"(\b\w+(ando|iendo)\b)"},
        {"de_DE", R"(\b(wird|werden)\b)"},
        {"fr_FR", R"(\ben cours\b)"},
        {"it_IT", R"(\bin corso\b)"},
    };
    const char *titles[] = {"Uploading your files"};
    const char *pointsBelow = "Now, you can use your device's camera in a guided manner to capture the media we need to "
                              "customize your product. To do this, please start the assistant with the following button "
                              "to complete the entire process.";
    for (const auto &language : languages) {
        SCOPED_TRACE(language.locale);
        const nlohmann::json &map = maps.at(language.locale);
        const QRegularExpression underWay(QString::fromLatin1(language.underWay),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::UseUnicodePropertiesOption);
        const QString status = QString::fromStdString(map.at("Uploading...").get<std::string>());
        ASSERT_TRUE(underWay.match(status).hasMatch()) << "the status under way: " << status.toStdString();
        for (const char *title : titles) {
            const QString text = QString::fromStdString(map.at(title).get<std::string>());
            EXPECT_FALSE(underWay.match(text).hasMatch()) << title << " \"" << text.toStdString() << "\"";
        }
        const QString sentence = QString::fromStdString(map.at(pointsBelow).get<std::string>());
        const QString next = QString::fromStdString(map.at("Next").get<std::string>());
        const QRegularExpression namesNext(QStringLiteral("\\b") + QRegularExpression::escape(next)
                                               + QStringLiteral("\\b"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::UseUnicodePropertiesOption);
        EXPECT_FALSE(namesNext.match(sentence).hasMatch()) << "\"" << sentence.toStdString() << "\" names " << next.toStdString();
    }
}

} // namespace
