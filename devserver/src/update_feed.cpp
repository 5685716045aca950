/*
 * Writes an appcast as one string, appending the channel header and then an item for each entry of
 * the feed. Values are read through text(), which supplies a default for missing ones, and feed
 * text passes through escapeXml() before it reaches the output, either inside element() or
 * directly for attributes. No state is kept between calls.
 */
#include "update_feed.h"

namespace devserver {

namespace {

constexpr char kSparkleNs[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Integers are converted, so a build of 42 gives "42". A missing key or another type, such as a
// boolean, gives the fallback, but an empty string that is present is returned as it is.
std::string text(const Json &item, const char *key, const std::string &fallback = {})
{
    if (!item.is_object() || !item.contains(key))
        return fallback;
    const Json &v = item[key];
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_integer())
        return std::to_string(v.get<long long>());
    return fallback;
}

// Only the value is escaped; name goes out unchanged and must already be a valid tag name.
void element(std::string &out, const char *name, const std::string &value)
{
    out += "      <";
    out += name;
    out += ">" + escapeXml(value) + "</";
    out += name;
    out += ">\n";
}

} // namespace

std::string escapeXml(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // Each input character is handled once, so the '&' of an inserted entity is not escaped again:
    // "a<b" becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string renderAppcast(const Json &feed, const std::string &releasesUrl)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"";
    out += kSparkleNs;
    out += "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n  <channel>\n";
    out += "    <title>" + escapeXml(text(feed, "title", "Updates")) + "</title>\n";
    out += "    <description>" + escapeXml(text(feed, "description", "Most recent changes"))
           + "</description>\n    <language>en</language>\n";
    // A feed that is not an object still gives a complete channel, just without items.
    const Json items = feed.is_object() ? feed.value("items", Json::array()) : Json::array();
    for (const auto &item : items) {
        out += "    <item>\n";
        const std::string version = text(item, "version");
        element(out, "title", text(item, "title", "Version " + version));
        if (const std::string date = text(item, "pub_date"); !date.empty())
            element(out, "pubDate", date);
        // Without a build the version serves for both elements: version "1.2" alone writes 1.2
        // twice.
        element(out, "sparkle:version", text(item, "build", version));
        element(out, "sparkle:shortVersionString", version);
        if (item.value("critical", false))
            out += "      <sparkle:criticalUpdate/>\n";
        const std::string file = text(item, "file");
        // An explicit url wins over file. With neither, the url stays empty and does not point at
        // the bare releases folder.
        const std::string url = text(item, "url", file.empty() ? std::string() : releasesUrl + file);
        out += "      <enclosure url=\"" + escapeXml(url) + "\" sparkle:os=\""
               + escapeXml(text(item, "os", "windows")) + "\" length=\"" + escapeXml(text(item, "length", "0"))
               + "\" type=\"application/octet-stream\" sparkle:edSignature=\""
               + escapeXml(text(item, "ed_signature")) + "\"/>\n";
        out += "    </item>\n";
    }
    out += "  </channel>\n</rss>\n";
    return out;
}

} // namespace devserver
