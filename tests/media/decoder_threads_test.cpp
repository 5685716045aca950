/*
 * Plays a short generated clip through a real encoder and decoder for each case and reads back the
 * decoder's thread count. The processor count comes from an environment variable set after the
 * bounding call, so the cases depend on it being read later than that call.
 */
#include "ui/media/module/decoder_threads.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <gst/gst.h>

namespace {

// What a decoder of the process's pipelines runs on once its frames arrive: the budget's
// count, within what the decoder takes, on a machine reporting `processors`.
TEST(DecoderThreads, EachDecoderGetsTheBudgetsCountWithinWhatItTakes)
{
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    qorb::media::boundDecoderThreads();
    const struct {
        const char *name;
        const char *encoder;
        const char *decoder;
        QSize frame;
        int processors;
        guint threads;
    } cases[] = {
        {"VP8 720p, 4 processors", "vp8enc deadline=1", "vp8dec", {1280, 720}, 4, 4},
        {"VP8 720p, 32 processors: the decoder takes 16 at most", "vp8enc deadline=1", "vp8dec", {1280, 720}, 32, 16},
        {"VP9 360p, 24 processors", "vp9enc deadline=1", "vp9dec", {640, 360}, 24, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("QORB_PROCESSORS", QByteArray::number(c.processors));
        // The first case becomes "videotestsrc num-buffers=2 ! video/x-raw,width=1280,height=720 !
        // vp8enc deadline=1 ! vp8dec name=decoder ! fakesink". Two buffers end the stream by
        // themselves, and the name lets the decoder be looked up afterwards.
        const QByteArray description = QByteArrayLiteral("videotestsrc num-buffers=2 ! video/x-raw,width=")
                                       + QByteArray::number(c.frame.width()) + ",height="
                                       + QByteArray::number(c.frame.height()) + " ! " + c.encoder + " ! " + c.decoder
                                       + " name=decoder ! fakesink";
        GstElement *pipeline = gst_parse_launch(description.constData(), nullptr);
        ASSERT_TRUE(pipeline);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus *bus = gst_element_get_bus(pipeline);
        // Waiting for the end of the stream ensures the frames have passed through the decoder
        // before its threads are read. A timeout after 30 seconds returns null, which fails the
        // check below.
        GstMessage *end = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        EXPECT_TRUE(end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS);
        if (end)
            gst_message_unref(end);
        gst_object_unref(bus);
        GstElement *decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
        guint threads = 0;
        // The variable must be a guint to match the property, since the variadic call cannot check
        // its type.
        g_object_get(decoder, "threads", &threads, nullptr);
        EXPECT_EQ(threads, c.threads);
        gst_object_unref(decoder);
        // A pipeline has to reach the null state before its last reference is dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    // Later tests in the same process would otherwise see the last case's 24 processors.
    qunsetenv("QORB_PROCESSORS");
}

} // namespace
