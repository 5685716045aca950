/*
 * Checks the two rules that keep requests on the configured backend: which paths may be turned
 * into full addresses, and which addresses may be sent credentials. Both functions take the base
 * address as an argument, which lets tables cover many bases and inputs without a running app. The
 * last test uses the forms without that argument, which take the base from the current client and
 * refuse while there is none.
 */
#include "app_test_env.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/utils/backend_url.h"

#include <gtest/gtest.h>

namespace {
const QString kBase = QStringLiteral("https://shop.example.com");
}

TEST(BackendUrl, ResolvesOnlyBackendPaths)
{
    struct Row {
        const char *url;
        const char *expected; // nullptr: refused
    };
    // A path must begin with exactly one slash. Two slashes would name a new host, and many URL
    // parsers read a backslash as a slash, so "/\" would do the same. Blanks in front and control
    // characters are refused, not stripped. In "/@evil.example" the @ comes after the slash and is
    // part of the path, so the host stays the same.
    const Row rows[] = {
        {"/web/content/12?download=true", "https://shop.example.com/web/content/12?download=true"},
        {"/web/image/product.product/8/image_256", "https://shop.example.com/web/image/product.product/8/image_256"},
        {"/", "https://shop.example.com/"},
        {"", nullptr},
        {"web/content/12", nullptr},
        {"//evil.example/x", nullptr},
        {"/\\evil.example/x", nullptr},
        {"/web\\content", nullptr},
        {"https://evil.example/x", nullptr},
        {"javascript:alert(1)", nullptr},
        {" /web/content/1", nullptr},
        {"/web/content/1\n", nullptr},
        {"/web/con\ttent", nullptr},
        {"/web/content\x7f", nullptr},
        {"/@evil.example", "https://shop.example.com/@evil.example"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url);
        const auto url = BackendUrl::resolve(QString::fromLatin1(row.url), kBase);
        if (!row.expected) {
            // The message dereferences the result, which is fine for a refused path because the
            // streamed part is evaluated only when the check fails.
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), QString::fromLatin1(row.expected));
        // Checked apart from the full text, because the host decides where the request goes.
        EXPECT_EQ(url->host(), QStringLiteral("shop.example.com"));
    }
}

TEST(BackendUrl, RefusesPathsWithUnicodeControlCharacters)
{
    // U+0085 is a control character beyond ASCII and U+202E reverses the direction of displayed
    // text. The second has no Latin-1 form, so it cannot stand in the table above.
    EXPECT_FALSE(BackendUrl::resolve(QStringLiteral("/web/\u0085x"), kBase).has_value());
    EXPECT_FALSE(BackendUrl::resolve(QStringLiteral("/web/\u202Ex"), kBase).has_value());
    // A valid path is not enough: a base that is no usable address is refused too.
    EXPECT_FALSE(BackendUrl::resolve(QStringLiteral("/web"), QStringLiteral("not a base")).has_value());
}

TEST(BackendUrl, CredentialsGoOnlyToTheBackendItself)
{
    struct Row {
        const char *base;
        const char *address;
        bool allowed;
    };
    const Row rows[] = {
        {"https://shop.example.com", "https://shop.example.com/web/content/1", true},
        {"https://shop.example.com", "https://SHOP.example.com:443/x", true},
        {"https://shop.example.com", "http://shop.example.com/x", false},
        {"https://shop.example.com", "https://shop.example.com:8443/x", false},
        {"https://shop.example.com", "https://evil.example/x", false},
        {"https://shop.example.com", "https://shop.example.com.evil.example/x", false},
        {"https://shop.example.com", "https://user@shop.example.com/x", false},
        {"https://shop.example.com", "/web/content/1", false},
        {"https://shop.example.com", "file:///etc/passwd", false},
        {"http://127.0.0.1:8069", "http://127.0.0.1:8069/web", true},
        {"http://127.0.0.1:8069", "http://127.0.0.1/web", false},
        {"http://127.0.0.1:8069", "http://localhost:8069/web", false},
        {"", "https://shop.example.com/x", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.base) + " <- " + row.address);
        EXPECT_EQ(BackendUrl::mayCarryCredentials(QUrl(QString::fromLatin1(row.address)), QString::fromLatin1(row.base)),
                  row.allowed);
    }
}

TEST(BackendUrl, UsesTheCurrentClientsAddress)
{
    // The order matters: before the settings are loaded and the client is created there is no
    // base, so even a good path is refused.
    AppTestEnv env(QStringLiteral("http://127.0.0.1:8069"));
    EXPECT_FALSE(BackendUrl::resolve(QStringLiteral("/web")).has_value()) << "no client yet";
    QCoro::waitFor(settings().load());
    odoo().init();
    const auto url = BackendUrl::resolve(QStringLiteral("/web/content/3"));
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString(), QStringLiteral("http://127.0.0.1:8069/web/content/3"));
    EXPECT_TRUE(BackendUrl::mayCarryCredentials(*url));
    EXPECT_FALSE(BackendUrl::mayCarryCredentials(QUrl(QStringLiteral("http://127.0.0.2:8069/web"))));
}
