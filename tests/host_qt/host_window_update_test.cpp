// The update channel of the Linux host window: real handler, declining framework.

#include "host/qt/host_window.h"
#include "platform/codec/method_channel.h"

#include <gtest/gtest.h>

#include <QTest>

namespace qorb::host {
namespace {

constexpr char kFeedBase[] = "https://updates.qorb.example/";
constexpr char kKey[] = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// The host takes bare function pointers, so the entry points are static and hand the received
// table to the fixture through a static member.
struct Library {
    static inline QorbAppHostApi api{};
    static QWidget *start(const QorbAppHostApi *hostApi)
    {
        // Copied by value so that open() can still read the messenger after start() has returned;
        // a later start overwrites it.
        api = *hostApi;
        return new QWidget;
    }
    static void stop(QWidget *root) { delete root; }
};

class HostWindowUpdateTest : public ::testing::Test {
protected:
    // The messenger can only be read once startApplication() has run the entry point that fills
    // Library::api, so the order here is fixed. The ASSERT leaves this helper alone, not the test
    // that called it.
    void open(std::string key)
    {
        window = std::make_unique<HostWindow>(AppEntryPoints{&Library::start, &Library::stop},
                                              UpdateSettings{kFeedBase, std::move(key)});
        // Otherwise closing the last window could make Qt quit the application while a test still
        // runs its event loop.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        ASSERT_TRUE(window->startApplication({}, "flavor_prod"));
        messenger = std::make_unique<ImportedMessenger>(*Library::api.messenger);
        channel = std::make_unique<MethodChannel>(*messenger, kUpdateChannelName);
    }
    void TearDown() override
    {
        // Reverse order of creation: the channel was built on the messenger, and the messenger on
        // the table the window handed out.
        channel.reset();
        messenger.reset();
        window.reset();
    }
    // Index of the call; its answer lands in answers[index] whenever it comes.
    std::size_t install(const char *version = "1.2.0")
    {
        const EncodableMap arguments{{"flavor", "flavor_prod"},
                                     {"feedUrl", std::string(kFeedBase) + "windows/appcast.xml"},
                                     {"expectedVersion", version}};
        const std::size_t index = answers.size();
        // The slot has to exist before the call is sent, because an answer can arrive inside
        // invokeMethod(). The callback keeps the index rather than a reference, since a later
        // emplace_back() may move the elements.
        answers.emplace_back();
        channel->invokeMethod("install", arguments, [this, index](MethodResponse r) { answers[index] = std::move(r); });
        return index;
    }
    bool waitFor(std::size_t index) { return QTest::qWaitFor([&] { return answers[index].has_value(); }, 5000); }

    std::unique_ptr<HostWindow> window;
    std::unique_ptr<ImportedMessenger> messenger;
    std::unique_ptr<MethodChannel> channel;
    std::vector<std::optional<MethodResponse>> answers;
};

TEST_F(HostWindowUpdateTest, ProductionRequestIsDeclinedByTheFramework)
{
    open(kKey);
    // The second round shows that a declined install leaves the channel ready for another.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::size_t call = install();
        EXPECT_FALSE(answers[call]) << "answered before the framework's event was served";
        ASSERT_TRUE(waitFor(call));
        ASSERT_TRUE(answers[call]->isError());
        EXPECT_EQ(answers[call]->code, "native_update_failed");
        EXPECT_EQ(answers[call]->message, "The native update did not start installation.");
        EXPECT_EQ(answers[call]->details, EncodableValue(EncodableMap{}));
    }
}

TEST_F(HostWindowUpdateTest, KeyThatIsNotAnEd25519PublicKeyIsRefused)
{
    // The second key has 8 characters where kKey has 44; the third is kKey with its last letter
    // replaced by "!", which is outside the Base64 alphabet.
    for (const char *key : {"", "c2hvcnQ=", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUR!="}) {
        SCOPED_TRACE(key);
        open(key);
        const std::size_t call = install();
        // No waitFor() here: a refused key is answered before invokeMethod() returns.
        ASSERT_TRUE(answers[call]);
        EXPECT_EQ(answers[call]->code, "signing_key_missing");
        EXPECT_EQ(answers[call]->message, "Configure QORB_UPDATE_PUBLIC_KEY before building.");
    }
}

TEST_F(HostWindowUpdateTest, ClosingTheWindowAnswersThePendingCall)
{
    open(kKey);
    const std::size_t call = install();
    ASSERT_FALSE(answers[call]);
    window->close();
    // Checked without serving events, so the answer has to come from within close().
    ASSERT_TRUE(answers[call]);
    ASSERT_TRUE(answers[call]->isError());
    EXPECT_EQ(answers[call]->code, "update_cancelled");
    EXPECT_EQ(answers[call]->message, "The application window is closing.");
    EXPECT_TRUE(answers[call]->details.isNull());
    QTest::qWait(50); // the queued wake-up finds the handler gone
    EXPECT_FALSE(install() == call);
}

} // namespace
} // namespace qorb::host
