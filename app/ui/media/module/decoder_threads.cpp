#include "ui/media/module/decoder_threads.h"

#include <QThread>
#include <QtGlobal>

#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// What the frames the decoder's threads hold may take together.
constexpr qint64 kThreadFramesBudget = qint64(128) << 20;
// Frames a frame-threaded decoder holds per thread, at 12 bits a pixel: an H.264 decoder at
// 3840 x 2160 takes about 50 MB a thread.
constexpr qint64 kFramesPerThread = 4;
// The largest frame a guide plays.
constexpr QSize kLargestFrame{4096, 2304};

// The decoders' names for their thread count, where 0 means one per processor: the libav
// decoders' and the VPx decoders'.
constexpr const char *kThreadProperties[] = {"max-threads", "threads"};

GParamSpec *threadProperty(GstElement *element)
{
    for (const char *name : kThreadProperties) {
        GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
        if (spec && (spec->flags & G_PARAM_READWRITE) == G_PARAM_READWRITE
            && (spec->value_type == G_TYPE_INT || spec->value_type == G_TYPE_UINT))
            return spec;
    }
    return nullptr;
}

int threadsOf(GstElement *element, GParamSpec *spec)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_object_get_property(G_OBJECT(element), spec->name, &value);
    const int threads = spec->value_type == G_TYPE_INT ? g_value_get_int(&value) : int(g_value_get_uint(&value));
    g_value_unset(&value);
    return threads;
}

void setThreads(GstElement *element, GParamSpec *spec, int threads)
{
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    if (spec->value_type == G_TYPE_INT)
        g_value_set_int(&value, threads);
    else
        g_value_set_uint(&value, guint(threads));
    // No more than the decoder takes (the VPx decoders 16): a value past its range would be
    // refused, and the decoder keep its own count.
    g_param_value_validate(spec, &value);
    g_object_set_property(G_OBJECT(element), spec->name, &value);
    g_value_unset(&value);
}

// Whether the element's class names it a video `role` ("Decoder", "Sink").
bool isVideo(GstElement *element, const char *role)
{
    const gchar *klass = gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(element), GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, role) && std::strstr(klass, "Video");
}

// On the decoder's input, before the decoder itself sees its caps: it opens its codec with
// the thread count then.
GstPadProbeReturn onInputEvent(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    QSize frame;
    if (caps && gst_caps_get_size(caps) > 0) {
        const GstStructure *structure = gst_caps_get_structure(caps, 0);
        int width = 0;
        int height = 0;
        if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height))
            frame = QSize(width, height);
    }
    if (GstObject *parent = gst_pad_get_parent(pad)) {
        GstElement *decoder = GST_ELEMENT(parent);
        if (GParamSpec *spec = threadProperty(decoder))
            setThreads(decoder, spec, qorb::media::decoderThreads(frame, qorb::media::processorCount()));
        gst_object_unref(parent);
    }
    return GST_PAD_PROBE_OK;
}

// A decoder slower than the video (a 4K frame on a busy machine) would have its late frames
// dropped, and each loop skip to its end after a frame or two: the sink shows every frame,
// late, and the video plays slower instead.
void showLateFrames(GstElement *sink)
{
    GObjectClass *klass = G_OBJECT_GET_CLASS(sink);
    const GParamSpec *lateness = g_object_class_find_property(klass, "max-lateness");
    if (lateness && lateness->value_type == G_TYPE_INT64 && (lateness->flags & G_PARAM_WRITABLE))
        g_object_set(sink, "max-lateness", gint64(-1), nullptr);
    const GParamSpec *qos = g_object_class_find_property(klass, "qos");
    if (qos && qos->value_type == G_TYPE_BOOLEAN && (qos->flags & G_PARAM_WRITABLE))
        g_object_set(sink, "qos", FALSE, nullptr);
}

// Every bin's "element-added": the element is not linked yet, so its input's caps are still to come.
gboolean onElementAdded(GSignalInvocationHint *, guint count, const GValue *values, gpointer)
{
    if (count < 2 || !G_VALUE_HOLDS(&values[1], GST_TYPE_ELEMENT))
        return TRUE;
    auto *element = static_cast<GstElement *>(g_value_get_object(&values[1]));
    if (element && isVideo(element, "Sink"))
        showLateFrames(element);
    if (!element || !isVideo(element, "Decoder"))
        return TRUE;
    GParamSpec *spec = threadProperty(element);
    // A decoder someone gave a thread count keeps it.
    if (!spec || threadsOf(element, spec) != 0)
        return TRUE;
    if (GstPad *input = gst_element_get_static_pad(element, "sink")) {
        gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onInputEvent, nullptr, nullptr);
        gst_object_unref(input);
    }
    // Stays for every later pipeline.
    return TRUE;
}

} // namespace

namespace qorb::media {

int processorCount()
{
    bool set = false;
    const int reported = qEnvironmentVariableIntValue("QORB_PROCESSORS", &set);
    if (set && reported > 0)
        return reported;
    return std::max(1, QThread::idealThreadCount());
}

int decoderThreads(QSize frame, int processors)
{
    if (frame.isEmpty())
        frame = kLargestFrame;
    const qint64 perThread = qint64(frame.width()) * frame.height() * 3 / 2 * kFramesPerThread;
    const qint64 fit = kThreadFramesBudget / perThread;
    return int(std::clamp<qint64>(fit, 1, std::max(1, processors)));
}

void boundDecoderThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return;
        if (const guint added = g_signal_lookup("element-added", GST_TYPE_BIN))
            g_signal_add_emission_hook(added, 0, onElementAdded, nullptr, nullptr);
    });
}

} // namespace qorb::media
