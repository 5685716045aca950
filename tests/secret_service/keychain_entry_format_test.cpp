/*
 * Checks the format of stored secrets from both sides: KeychainSecretStore reads and writes
 * entries, while raw D-Bus calls create and inspect the same items. rawStore files an item for the
 * store to read and rawItems fetches what the store filed, so a mistake made alike in the store's
 * writing and reading would still show. The helpers share the process's session bus connection and
 * report a failed call as a test failure without stopping the test. Both tests remove their keys
 * at the end.
 */
#include "wait_task.h"

#include "platform/secret_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

// These tests run on a session bus of their own with an unlocked gnome-keyring, which they
// also reach through plain D-Bus calls, as an earlier version of the program would.
namespace {

using Attributes = QMap<QString, QString>;
using Paths = QList<QDBusObjectPath>;

// Serves as search attribute, label and expected value, so it must equal the service name of a
// default-constructed KeychainSecretStore; otherwise rawItems would not find the store's entries.
const QString kService = QStringLiteral("com.qorb.app");

struct RawItem {
    QString label;
    Attributes attributes;
    QByteArray secret;
};

// Blocks until the reply comes. A failed call is recorded with its member name, yet its reply is
// still returned, so callers take arguments with value(), which gives a default when one is
// missing.
QDBusMessage rawCall(const QString &path, const QString &interface, const QString &member, const QVariantList &args)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, member);
    message.setArguments(args);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member.toStdString() << ": "
                                                        << reply.errorMessage().toStdString();
    return reply;
}

QDBusMessage rawServiceCall(const QString &member, const QVariantList &args)
{
    return rawCall(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"), member,
                   args);
}

QVariant rawItemProperty(const QDBusObjectPath &item, const QString &name)
{
    const QDBusMessage reply = rawCall(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {QStringLiteral("org.freedesktop.Secret.Item"), name});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QDBusObjectPath rawSession()
{
    // The plain algorithm takes an empty input and leaves secrets unencrypted in transit, so the
    // bytes compared are the stored ones. The reply holds the algorithm's output first and the
    // session path second.
    const QDBusMessage reply = rawServiceCall(QStringLiteral("OpenSession"),
                                              {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    return reply.arguments().value(1).value<QDBusObjectPath>();
}

// Every item filed under the key, with its stored bytes.
std::vector<RawItem> rawItems(const QString &key)
{
    // Streaming the map into a QDBusArgument gives it the D-Bus type a{ss} without registering the
    // map type with Qt first.
    QDBusArgument attributes;
    attributes << Attributes{{QStringLiteral("server"), kService}, {QStringLiteral("user"), key}};
    // The type attribute is left out of the search, so a base64 item left beside a plaintext one
    // under the same key would be counted too. The reply lists unlocked items first and locked
    // ones second; just the first list is read.
    const QDBusMessage found = rawServiceCall(QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    const QDBusObjectPath session = rawSession();
    std::vector<RawItem> items;
    for (const QDBusObjectPath &path : qdbus_cast<Paths>(found.arguments().value(0))) {
        RawItem item;
        item.label = rawItemProperty(path, QStringLiteral("Label")).toString();
        item.attributes = qdbus_cast<Attributes>(rawItemProperty(path, QStringLiteral("Attributes")));
        const QDBusMessage reply = rawCall(path.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                           QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
        const auto secret = reply.arguments().value(0).value<QDBusArgument>();
        QDBusObjectPath secretSession;
        QByteArray parameters;
        QString contentType;
        secret.beginStructure();
        secret >> secretSession >> parameters >> item.secret >> contentType;
        secret.endStructure();
        items.push_back(item);
    }
    return items;
}

// Stores an item the way earlier versions did through QtKeychain.
void rawStore(const QString &key, const QString &type, const QByteArray &bytes)
{
    const QDBusMessage alias = rawServiceCall(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const auto collection = alias.arguments().value(0).value<QDBusObjectPath>();
    QDBusArgument attributes;
    attributes << Attributes{{QStringLiteral("server"), kService},
                             {QStringLiteral("user"), key},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), kService},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    QDBusArgument secret;
    secret.beginStructure();
    secret << rawSession() << QByteArray() << bytes << QStringLiteral("text/plain");
    secret.endStructure();
    // The final true asks the service to replace an item with the same attributes instead of
    // adding a second one.
    rawCall(collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"),
            {properties, QVariant::fromValue(secret), true});
}

// What the store writes: an item that earlier versions read as their own.
void expectStoredAsEarlierVersions(const QString &key, const QString &value)
{
    const auto items = rawItems(key);
    ASSERT_EQ(items.size(), 1u) << "one item per key";
    EXPECT_EQ(items[0].label, kService);
    const Attributes expected{{QStringLiteral("server"), kService},
                              {QStringLiteral("user"), key},
                              {QStringLiteral("type"), QStringLiteral("plaintext")},
                              {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    EXPECT_EQ(items[0].attributes, expected);
    EXPECT_EQ(items[0].secret, value.toUtf8());
}

TEST(KeychainEntryFormat, EntriesOfEarlierVersionsAreReadReplacedAndDeleted)
{
    struct Case {
        const char *type;
        QByteArray stored;
        QString read;
    };
    // The type attribute tells how the bytes are to be read. In the base64 case the 13 characters
    // are 14 bytes of UTF-8, because ï takes two, and are stored as 20 base64 characters that read
    // must turn back into text.
    const Case cases[] = {
        {"plaintext", QStringLiteral("old \"pässword\"").toUtf8(), QStringLiteral("old \"pässword\"")},
        {"base64", QStringLiteral("bïnary\nsecret").toUtf8().toBase64(), QStringLiteral("bïnary\nsecret")},
    };
    KeychainSecretStore store;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QString key = QStringLiteral("earlier_") + QLatin1String(c.type);
        rawStore(key, QLatin1String(c.type), c.stored);
        EXPECT_EQ(waitTask(store.read(key)), c.read);

        waitTask(store.write(key, QStringLiteral("replaced")));
        // For the base64 case this also shows that the old item is gone: its type differs from the
        // new one's, so a write that replaced on equal attributes alone would leave two items.
        expectStoredAsEarlierVersions(key, QStringLiteral("replaced"));
        EXPECT_EQ(waitTask(store.read(key)), QStringLiteral("replaced"));

        waitTask(store.remove(key));
        EXPECT_TRUE(rawItems(key).empty());
        EXPECT_EQ(waitTask(store.read(key)), std::nullopt);
        EXPECT_NO_THROW(waitTask(store.remove(key))) << "removing a missing entry succeeds";
    }
}

TEST(KeychainEntryFormat, AnyTextRoundTripsAndEachWriteReplacesTheLast)
{
    const QString values[] = {
        QStringLiteral("pässwörd \"double\" 'single' \\ back"),
        QStringLiteral("first line\nsecond line\r\n\ttab"),
        QStringLiteral("日本語 🔑 Ωmega"),
        QString(),
        QString(4096, QLatin1Char('x')),
    };
    KeychainSecretStore store;
    const QString key = QStringLiteral("round_trip");
    // The key stays the same throughout, so finding one item after each write shows that the
    // previous value was replaced. The null QString compares equal to an empty one but not to
    // nullopt, so an empty value must still be stored.
    for (const QString &value : values) {
        SCOPED_TRACE(value.left(40).toStdString());
        waitTask(store.write(key, value));
        EXPECT_EQ(waitTask(store.read(key)), value);
        expectStoredAsEarlierVersions(key, value);
    }
    waitTask(store.remove(key));
}

} // namespace
