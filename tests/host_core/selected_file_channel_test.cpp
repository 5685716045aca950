/*
 * Sends method calls to SelectedFileChannelHandler through a ChannelClient, with a FakeFileOpener
 * in place of the platform. The opener's preset kind, opens and reveals decide how each step turns
 * out, while its log and lastPath show what the handler asked for. One test covers the answers and
 * the order of steps, the other the path conversion and the method names.
 */
#include "host_fakes.h"

#include "host/core/selected_file_channel_handler.h"

#include <gtest/gtest.h>

using namespace qorb;
using namespace qorb::host;
using namespace qorb::host::testing;

TEST(SelectedFileChannel, OpenAnswersOpenedRevealedOrFailed)
{
    using Log = std::vector<std::string>;
    struct Case {
        const char *name;
        EncodableValue argument;
        PathKind kind;
        bool opens;
        bool reveals;
        const char *answer;
        Log log;
    };
    // The log shows how far the handler got: inspect first, open just for a regular file, reveal
    // just after a failed open. An empty log means the argument was turned down before the opener
    // was touched, although it was set to succeed. The length 18 (13 + NUL + 4) keeps the text
    // behind the NUL in the argument.
    const Case cases[] = {
        {"opened with the default program", "/home/u/a.pdf", PathKind::file, true, true, "opened",
         {"inspect", "open"}},
        {"revealed when it cannot be opened", "/home/u/a.xyz", PathKind::file, false, true, "revealed",
         {"inspect", "open", "reveal"}},
        {"failed when neither works", "/home/u/a.xyz", PathKind::file, false, false, "failed",
         {"inspect", "open", "reveal"}},
        {"folder", "/home/u", PathKind::directory, true, true, "failed", {"inspect"}},
        {"missing file", "/home/u/gone.pdf", PathKind::unavailable, true, true, "failed", {"inspect"}},
        {"empty text", "", PathKind::file, true, true, "failed", {}},
        {"invalid UTF-8", "/home/\xff.pdf", PathKind::file, true, true, "failed", {}},
        {"embedded NUL", std::string("/home/u/a.pdf\0.exe", 18), PathKind::file, true, true, "failed", {}},
        {"map holding the path", EncodableMap{{"path", "/home/u/a.pdf"}}, PathKind::file, true, true, "failed", {}},
        {"number", 5, PathKind::file, true, true, "failed", {}},
        {"null", EncodableValue(), PathKind::file, true, true, "failed", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileOpener opener;
        opener.kind = c.kind;
        opener.opens = c.opens;
        opener.reveals = c.reveals;
        SelectedFileChannelHandler handler(opener);
        ChannelClient client(handler, kSelectedFileChannelName);
        const MethodResponse r = client.call("open", c.argument);
        // Even "failed" travels as a success reply; the outcome is in the value.
        ASSERT_TRUE(r.isSuccess());
        EXPECT_EQ(r.value, EncodableValue(c.answer));
        EXPECT_EQ(opener.log, c.log);
    }
}

TEST(SelectedFileChannel, PassesTheUtf16PathAndRejectsOtherMethods)
{
    FakeFileOpener opener;
    SelectedFileChannelHandler handler(opener);
    ChannelClient client(handler, kSelectedFileChannelName);
    client.call("open", "/home/u/\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.jpg");
    // The four-byte emoji must arrive as two UTF-16 units.
    EXPECT_EQ(opener.lastPath, u"/home/u/\u00e9t\u00e9 \U0001F600.jpg");

    for (const char *method : {"reveal", "measure", "Open"}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(client.call(method, "/home/u/a.pdf").isNotImplemented());
    }
}
