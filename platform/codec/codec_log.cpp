/*
 * Routes codec warnings to one replaceable process-wide sink, or to standard error when none is
 * set.
 */
#include "platform/codec/codec_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qorb {

namespace {
std::mutex sinkMutex;
CodecWarningSink &sink()
{
    static CodecWarningSink instance;
    return instance;
}
} // namespace

void setCodecWarningSink(CodecWarningSink newSink)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(newSink);
}

void codecWarning(std::string_view text)
{
    // The sink is copied under the lock and called outside it, so it may log or replace itself
    // without deadlocking.
    CodecWarningSink current;
    {
        std::lock_guard lock(sinkMutex);
        current = sink();
    }
    if (current) {
        current(text);
        return;
    }
    std::fprintf(stderr, "qorb.codec: %.*s\n", static_cast<int>(text.size()), text.data());
}

} // namespace qorb
