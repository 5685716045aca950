#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QFile>

#include <fstream>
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

} // namespace
