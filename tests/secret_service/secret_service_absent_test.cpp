/*
 * Checks how KeychainSecretStore reports a secret service that is missing, answers wrongly or
 * never answers. FakeSecretService takes the well-known bus name and answers calls from a table of
 * method names to Answer functions, which the small builders above the tests produce. failureOf
 * runs one store operation and turns its outcome into text, empty for success, which the tests
 * compare with an expected fragment. The fake must live while the operation runs and be gone
 * before the next case, because the bus name and the connection name are used again.
 */
#include "wait_task.h"

#include "platform/secret_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// These tests run on a session bus of their own where nothing provides the Secret Service,
// unless a test stands in for it with a service that answers wrongly.
namespace {

using namespace std::chrono_literals;
using Paths = QList<QDBusObjectPath>;
using Answer = std::function<void(const QDBusMessage &call, const QDBusConnection &bus)>;

// Both the value written and the text quoted by the refusing service, so finding it in an error
// message means that the secret leaked there.
const QString kSecret = QStringLiteral("s3cret-Värde");

// Replies to each method by name; any other method is unknown.
class FakeSecretService : public QDBusVirtualObject {
public:
    // The fake has a named connection of its own, apart from the shared session bus connection,
    // and can therefore be disconnected without closing that one.
    explicit FakeSecretService(std::map<QString, Answer> answers)
        : _answers(std::move(answers)),
          _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-secret-service")))
    {
        // SubPath sends calls for any path below the root here too, so one object plays the item
        // /i, the collection /c and the prompt /p.
        _bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
        EXPECT_TRUE(_bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    }
    ~FakeSecretService() override
    {
        _bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        _bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        // Without this the next case's connectToBus would get the existing connection of that name
        // instead of a new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-secret-service"));
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Interface and path are not looked at, so one Get entry answers for whichever property is
        // asked.
        const auto answer = _answers.find(message.member());
        if (answer != _answers.end())
            answer->second(message, connection);
        else
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        // True tells Qt that the message is dealt with. After silence() no reply has been sent,
        // and returning false would make Qt send an error, so the caller would never have to wait
        // for its timeout.
        return true;
    }

private:
    std::map<QString, Answer> _answers;
    QDBusConnection _bus;
};

Answer reply(QVariantList arguments)
{
    // The arguments are captured by copy because the answer is called long after reply() has
    // returned.
    return [arguments](const QDBusMessage &call, const QDBusConnection &bus) { bus.send(call.createReply(arguments)); };
}

Answer silence()
{
    return [](const QDBusMessage &, const QDBusConnection &) {};
}

Answer refuse(QString text)
{
    return [text](const QDBusMessage &call, const QDBusConnection &bus) {
        bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.Refused"), text));
    };
}

// Completes the prompt before answering the Prompt call.
Answer completePrompt(QVariantList signalArguments)
{
    return [signalArguments](const QDBusMessage &call, const QDBusConnection &bus) {
        QDBusMessage completed = QDBusMessage::createSignal(
            call.path(), QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
        completed.setArguments(signalArguments);
        // Both messages leave on the same connection, so the signal arrives before the reply. A
        // client that began to listen for Completed only after the Prompt call returned would miss
        // it and wait until its timeout.
        bus.send(completed);
        bus.send(call.createReply());
    };
}

QVariant path(const char *text)
{
    return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(text)));
}

// Gives the D-Bus type ao, a list of object paths, also when it is empty; a QStringList would be
// as, which one case sends on purpose as a wrong answer.
QVariant paths(std::initializer_list<const char *> texts)
{
    Paths list;
    for (const char *text : texts)
        list.append(QDBusObjectPath(QString::fromLatin1(text)));
    return QVariant::fromValue(list);
}

QVariant itemAttributes()
{
    QDBusArgument attributes;
    attributes << QMap<QString, QString>{{QStringLiteral("type"), QStringLiteral("plaintext")}};
    // The inner value is the a{ss} map and the QDBusVariant around it is the variant that a
    // property Get returns.
    return QVariant::fromValue(QDBusVariant(QVariant::fromValue(attributes)));
}

QVariant secretOfSize(qsizetype size)
{
    QDBusArgument secret;
    secret.beginStructure();
    // Same field order as a real secret: session, parameters, value, content type. Just the value
    // grows with the size.
    secret << QDBusObjectPath(QStringLiteral("/s")) << QByteArray() << QByteArray(size, 'x')
           << QStringLiteral("text/plain");
    secret.endStructure();
    return QVariant::fromValue(secret);
}

enum class Operation { Read, Write, Remove };

// The store's error, empty when the operation succeeded.
std::string failureOf(Operation operation)
{
    // The two-second limit keeps the cases without an answer short, as they end by timing out.
    KeychainSecretStore store(QStringLiteral("com.qorb.app"), 2s);
    const QString key = QStringLiteral("password");
    try {
        switch (operation) {
        case Operation::Read:
            waitTask(store.read(key));
            break;
        case Operation::Write:
            waitTask(store.write(key, kSecret));
            break;
        case Operation::Remove:
            waitTask(store.remove(key));
            break;
        }
    } catch (const SecretStoreError &error) {
        return error.what();
    }
    return {};
}

TEST(SecretServiceAbsent, EveryOperationFailsWithoutAService)
{
    // A bus without the service is still worth trying: the service may start on demand.
    EXPECT_EQ(KeychainSecretStore().unreachableReason(), QString());
    for (const Operation operation : {Operation::Read, Operation::Write, Operation::Remove}) {
        const std::string failure = failureOf(operation);
        EXPECT_NE(failure.find("failed"), std::string::npos) << failure;
    }
}

TEST(SecretServiceAbsent, EachAnswerOfAStandInServiceLeadsToItsOutcome)
{
    // The replies follow the service's own shapes. SearchItems gives unlocked paths, then locked
    // ones; Unlock gives the paths unlocked at once, then a prompt. The path / means that there is
    // no object or no prompt, so unlockWithPrompt has unlocked nothing yet and points to /p, while
    // keyringUnlocked is finished.
    const auto session = reply({QVariant::fromValue(QDBusVariant(QString())), path("/s")});
    const auto oneItem = reply({paths({"/i"}), paths({})});
    const auto oneLockedItem = reply({paths({}), paths({"/i"})});
    const auto unlockWithPrompt = reply({paths({}), path("/p")});
    const auto defaultKeyring = reply({path("/c")});
    const auto keyringUnlocked = reply({paths({"/c"}), path("/")});
    const auto noItems = reply({paths({}), paths({})});
    struct Case {
        const char *name;
        Operation operation;
        std::map<QString, Answer> answers;
        const char *failure; // a part of the error, or empty when the operation succeeds
    };
    // Each table lists the replies needed to reach the outcome. A call beyond them gets
    // UnknownMethod, so a store that failed to stop where expected would report a different error.
    // For the oversized secret the path is SearchItems, OpenSession, Get, then GetSecret with 2 <<
    // 20, or 2097152, bytes. The locked item of a Remove goes through Unlock and Prompt, and
    // reaches Delete just when the prompt completes with false, meaning not dismissed.
    const Case cases[] = {
        {"a search answer of the wrong type", Operation::Remove,
         {{QStringLiteral("SearchItems"), reply({QStringList{QStringLiteral("/i")}})}},
         "SearchItems gave an unexpected reply"},
        {"a session answer of the wrong type", Operation::Read,
         {{QStringLiteral("SearchItems"), oneItem}, {QStringLiteral("OpenSession"), reply({QStringLiteral("/s")})}},
         "OpenSession gave an unexpected reply"},
        {"item attributes of the wrong type", Operation::Read,
         {{QStringLiteral("SearchItems"), oneItem},
          {QStringLiteral("OpenSession"), session},
          {QStringLiteral("Get"), reply({QVariant::fromValue(QDBusVariant(QStringLiteral("plaintext")))})}},
         "attributes are malformed"},
        {"an oversized secret", Operation::Read,
         {{QStringLiteral("SearchItems"), oneItem},
          {QStringLiteral("OpenSession"), session},
          {QStringLiteral("Get"), reply({itemAttributes()})},
          {QStringLiteral("GetSecret"), reply({secretOfSize(2 << 20)})}},
         "too large"},
        {"no answer at all", Operation::Write, {{QStringLiteral("ReadAlias"), silence()}}, "timed out"},
        {"no default keyring and none made", Operation::Write,
         {{QStringLiteral("ReadAlias"), reply({path("/")})},
          {QStringLiteral("CreateCollection"), reply({path("/"), path("/")})}},
         "no default keyring"},
        {"a refusal quoting the secret", Operation::Write,
         {{QStringLiteral("ReadAlias"), defaultKeyring},
          {QStringLiteral("Unlock"), keyringUnlocked},
          {QStringLiteral("SearchItems"), noItems},
          {QStringLiteral("OpenSession"), session},
          {QStringLiteral("CreateItem"), refuse(QStringLiteral("cannot store \"%1\"").arg(kSecret))}},
         "Error.Refused"},
        {"a keyring that stays locked", Operation::Read,
         {{QStringLiteral("SearchItems"), oneLockedItem}, {QStringLiteral("Unlock"), reply({paths({}), path("/")})}},
         "stayed locked"},
        {"a dismissed prompt", Operation::Remove,
         {{QStringLiteral("SearchItems"), oneLockedItem},
          {QStringLiteral("Unlock"), unlockWithPrompt},
          {QStringLiteral("Prompt"), completePrompt({true, QVariant::fromValue(QDBusVariant(QString()))})}},
         "dismissed"},
        {"a prompt completion of the wrong type", Operation::Remove,
         {{QStringLiteral("SearchItems"), oneLockedItem},
          {QStringLiteral("Unlock"), unlockWithPrompt},
          {QStringLiteral("Prompt"), completePrompt({QStringLiteral("done")})}},
         "unexpected result"},
        {"a prompt that never completes", Operation::Remove,
         {{QStringLiteral("SearchItems"), oneLockedItem},
          {QStringLiteral("Unlock"), unlockWithPrompt},
          {QStringLiteral("Prompt"), reply({})}},
         "timed out"},
        {"an unlock the user allows", Operation::Remove,
         {{QStringLiteral("SearchItems"), oneLockedItem},
          {QStringLiteral("Unlock"), unlockWithPrompt},
          {QStringLiteral("Prompt"), completePrompt({false, QVariant::fromValue(QDBusVariant(paths({"/i"})))})},
          {QStringLiteral("Delete"), reply({path("/")})}},
         ""},
        {"an item made after a prompt", Operation::Write,
         {{QStringLiteral("ReadAlias"), defaultKeyring},
          {QStringLiteral("Unlock"), keyringUnlocked},
          {QStringLiteral("SearchItems"), noItems},
          {QStringLiteral("OpenSession"), session},
          {QStringLiteral("CreateItem"), reply({path("/"), path("/p")})},
          {QStringLiteral("Prompt"), completePrompt({false, QVariant::fromValue(QDBusVariant(path("/i")))})}},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretService service(c.answers);
        const std::string failure = failureOf(c.operation);
        // Success needs an exact comparison, since searching for an empty fragment would succeed
        // in any error text.
        if (*c.failure == 0)
            EXPECT_EQ(failure, "");
        else
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        // Checked for each case, though it matters most for the refusal, whose message quotes the
        // secret: the error must carry the refusal's name without its text. Decoding from UTF-8
        // first lets the ä in the secret match.
        EXPECT_EQ(QString::fromStdString(failure).indexOf(kSecret), -1) << failure;
    }
}

} // namespace
