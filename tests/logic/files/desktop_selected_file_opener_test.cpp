/*
 * Tests how openWindowsSelectedFile turns a host's answer into opened, revealed or failed. A call
 * goes through the installed HostMessenger to a handler on the selected-file channel: either
 * SelectedFileChannelHandler over a FakeOpener, or a lambda that gives a fixed reply. The
 * installed messenger is shared state, so Host installs it for a scope and uninstalls it
 * afterwards.
 */
#include "host/core/selected_file_channel_handler.h"
#include "logic/files/windows_selected_file_opener.h"
#include "platform/channels.h"
#include "platform/codec/in_process_messenger.h"
#include "support/app_test_env.h"

#include <gtest/gtest.h>

using namespace qorb;
using namespace qorb::host;

namespace {

struct FakeOpener : FileOpener {
    PathKind kind = PathKind::file;
    bool opens = true;
    bool reveals = true;
    std::vector<std::u16string> opened;
    PathKind ReadPathKind(const std::u16string &) override { return kind; }
    bool OpenWithDefaultProgram(const std::u16string &path) override
    {
        // The path is recorded before the answer is given, so a refused open is visible too.
        opened.push_back(path);
        return opens;
    }
    bool RevealInFolder(const std::u16string &) override { return reveals; }
};

// Installs a messenger whose selected-file channel answers with `handler`.
struct Host {
    Host() : messenger(std::make_shared<InProcessMessenger>()) { HostMessenger::install(messenger); }
    ~Host() { HostMessenger::uninstall(); }
    void answer(std::function<void(std::unique_ptr<MethodResult>)> reply)
    {
        // reply is copied into the handler, which runs after answer() has returned. The result is
        // moved on, so the reply owns it.
        MethodChannel(*messenger, qorb::host::kSelectedFileChannelName)
            .setMethodCallHandler([reply](const MethodCall &, std::unique_ptr<MethodResult> result) {
                reply(std::move(result));
            });
    }
    std::shared_ptr<InProcessMessenger> messenger;
};

} // namespace

TEST(WindowsSelectedFileOpener, MapsTheHostHandlersOutcomes)
{
    struct Case {
        const char *name;
        PathKind kind;
        bool opens;
        bool reveals;
        WindowsSelectedFileResult expected;
    } cases[] = {
        {"opened with its program", PathKind::file, true, true, WindowsSelectedFileResult::opened},
        {"revealed in its folder", PathKind::file, false, true, WindowsSelectedFileResult::revealed},
        {"neither", PathKind::file, false, false, WindowsSelectedFileResult::failed},
        {"a folder", PathKind::directory, true, true, WindowsSelectedFileResult::failed},
        {"nothing there", PathKind::unavailable, true, true, WindowsSelectedFileResult::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        FakeOpener opener;
        opener.kind = c.kind;
        opener.opens = c.opens;
        opener.reveals = c.reveals;
        SelectedFileChannelHandler handler(opener);
        // Declared last and so destroyed first, while the handler and the messenger given to it
        // still exist.
        BoundChannel bound(*host.messenger, qorb::host::kSelectedFileChannelName, handler);
        EXPECT_EQ(waitTask(openWindowsSelectedFile(QFileInfo("/data/uploads/plan ü.pdf"))), c.expected);
        if (c.kind == PathKind::file) {
            // The default program is tried in the three file cases, even when the outcome is
            // revealed or failed. The ü checks that the path reaches the opener intact as UTF-16.
            EXPECT_EQ(opener.opened, std::vector<std::u16string>{u"/data/uploads/plan ü.pdf"});
        }
    }
}

TEST(WindowsSelectedFileOpener, UnknownAnswersAndChannelFailuresGiveFailed)
{
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<MethodResult>)> reply;
        WindowsSelectedFileResult expected;
    } cases[] = {
        {"revealed", [](auto r) { r->success("revealed"); }, WindowsSelectedFileResult::revealed},
        {"other case", [](auto r) { r->success("Opened"); }, WindowsSelectedFileResult::failed},
        {"empty text", [](auto r) { r->success(""); }, WindowsSelectedFileResult::failed},
        {"no answer", [](auto r) { r->success(); }, WindowsSelectedFileResult::failed},
        {"platform error", [](auto r) { r->error("io", std::string("broken")); }, WindowsSelectedFileResult::failed},
        {"method not handled", [](auto r) { r->notImplemented(); }, WindowsSelectedFileResult::failed},
    };
    // Answers have to match exactly: "Opened" with a capital gives failed, as do an empty text and
    // a success without a value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.answer(c.reply);
        EXPECT_EQ(waitTask(openWindowsSelectedFile(QFileInfo("/tmp/a.pdf"))), c.expected);
    }
}

TEST(WindowsSelectedFileOpener, NoHostGivesFailedButABadAnswerFails)
{
    // No messenger may be installed for this check, so the Host is created after it.
    HostMessenger::uninstall();
    EXPECT_EQ(waitTask(openWindowsSelectedFile(QFileInfo("/tmp/a.pdf"))), WindowsSelectedFileResult::failed);

    Host host;
    // A number is neither a text nor a channel failure: the caller gets a std::runtime_error
    // instead of the result failed.
    host.answer([](auto r) { r->success(7); });
    EXPECT_THROW(waitTask(openWindowsSelectedFile(QFileInfo("/tmp/a.pdf"))), std::runtime_error);
    EXPECT_EQ(windowsSelectedFileResultToString(WindowsSelectedFileResult::revealed),
              "WindowsSelectedFileResult.revealed");
}
