#include "platform/transfer/upload_answer.h"
#include "brotli_coded.h"
#include "zlib_coded.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace qorb;

namespace {

using Kind = UploadAnswerVerdict::Kind;

// A body described by its parts, each repeated, so that one of hundreds of megabytes need
// not be held whole.
struct Part {
    QByteArray bytes;
    qint64 times = 1;
};

// Hands `body` to `take` in pieces whose sizes follow `sizes` in turn.
template<class Take>
void inPieces(const std::vector<Part> &body, const std::vector<qsizetype> &sizes, Take &&take)
{
    QByteArray piece;
    size_t next = 0;
    for (const Part &part : body) {
        for (qint64 i = 0; i < part.times; ++i) {
            QByteArrayView rest = part.bytes;
            while (!rest.isEmpty()) {
                const qsizetype n = std::min(sizes[next] - piece.size(), rest.size());
                piece.append(rest.first(n));
                rest = rest.sliced(n);
                if (piece.size() == sizes[next]) {
                    take(QByteArrayView(piece));
                    piece.truncate(0);
                    next = (next + 1) % sizes.size();
                }
            }
        }
    }
    if (!piece.isEmpty())
        take(QByteArrayView(piece));
}

QByteArray gzip(const QByteArray &bytes) { return gzipCoded(bytes); }
QByteArray zlibDeflate(const QByteArray &bytes) { return zlibCoded(bytes, MAX_WBITS); }
QByteArray rawDeflate(const QByteArray &bytes) { return zlibCoded(bytes, -MAX_WBITS); }

constexpr qint64 kKB = 1024;
constexpr qint64 kMB = 1024 * 1024;
const QByteArray kPad(16 * kKB, 'p');
const QByteArray kPage = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body></body></html>";
const QByteArray kError = R"({"jsonrpc":"2.0","id":null,"error":{"code":100,"message":"Session expired"}})";

// Piece sizes as sockets and proxies hand them: socket-sized, one byte at a time, and odd
// sizes that fall on neither side of the kept part's and the scan's limits.
const std::vector<std::vector<qsizetype>> kPieceSizes = {
    {16 * kKB}, {1}, {7, 65537, 3, 4093, 1048579}, {4 * kMB + 1}};

} // namespace

// Whatever the body's size and however it is cut into pieces, the judge reads it up to its
// scan limit, keeps its opening, and answers: no piece crossing the kept part's or the scan's
// limit is read out of bounds (the sanitizer build checks every slice).
TEST(UploadAnswerJudge, ABodyOfAnySizeInPiecesOfAnySizeIsJudgedWithinItsLimits)
{
    const QByteArray spaces(100 * kKB, ' ');
    const QString error = QStringLiteral("a JSON error");
    const QString page = QStringLiteral("an HTML page");
    struct Case {
        const char *name;
        std::vector<Part> body;
        Kind kind;
        QString refusal;
    } cases[] = {
        {"JSON success past the scan limit", {{R"({"padding":")"}, {kPad, 4 * 64 + 13}, {R"("})"}}, Kind::delivered, {}},
        {"JSON error just inside the scan limit",
            {{R"({"padding":")"}, {kPad, 4 * 64 - 1}, {QByteArray(16 * kKB - 100, 'p')}, {R"(","error":"denied","more":")"},
                {kPad, 13}, {R"("})"}},
            Kind::refused, error},
        {"JSON error across the kept part's limit",
            {{R"({"padding":")"}, {QByteArray(64 * kKB - 24, 'p')}, {R"(","error":"denied"})"}}, Kind::refused, error},
        {"JSON error after white space", {{spaces}, {kError}}, Kind::refused, error},
        {"JSON error after a byte-order mark and white space", {{"\xEF\xBB\xBF"}, {spaces}, {kError}}, Kind::refused,
            error},
        {"HTML page after white space", {{"\r\n"}, {spaces}, {kPage}}, Kind::refused, page},
        {"not a byte-order mark", {{"\xEF\xBB"}, {kError}}, Kind::delivered, {}},
        {"white space up to the scan limit", {{spaces, 42}, {kError}}, Kind::delivered, {}},
        {"HTML page after a comment past the kept part", {{"<!--"}, {kPad, 5}, {"-->"}, {kPage}}, Kind::refused, page},
        {"HTML page after a byte-order mark and a long comment",
            {{"\xEF\xBB\xBF<!-- proxy"}, {kPad, 5}, {" -->\r\n"}, {kPage}}, Kind::refused, page},
        {"XHTML after a prolog and a long comment",
            {{"<?xml version=\"1.0\"?>\n<!--"}, {kPad, 5}, {"-->\n<!-- -->"}, {kPage}}, Kind::refused, page},
        {"HTML page after a comment with dashes in it", {{"<!--- a -- > b --->"}, {kPage}}, Kind::refused, page},
        {"HTML page inside a comment never closed", {{"<!-- -- >"}, {kPage}}, Kind::delivered, {}},
        {"comments up to the scan limit", {{"<!--"}, {kPad, 4 * 64 + 1}, {"-->"}, {kPage}}, Kind::delivered, {}},
        {"text past the kept part", {{"OK"}, {kPad, 300}}, Kind::delivered, {}},
    };
    for (const auto &c : cases) {
        for (const auto &sizes : kPieceSizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << sizes.front());
            UploadAnswerJudge judge;
            inPieces(c.body, sizes, [&](QByteArrayView piece) {
                judge.feed(piece);
                judge.verdict(false);
            });
            const UploadAnswerVerdict verdict = judge.verdict(true);
            EXPECT_EQ(verdict.kind, c.kind);
            EXPECT_EQ(verdict.refusal, c.refusal);
        }
    }

    // An answer of 200 MB.
    for (const auto &sizes : {std::vector<qsizetype>{16 * kKB}, kPieceSizes[2]}) {
        SCOPED_TRACE(sizes.size());
        UploadAnswerJudge judge;
        inPieces({{R"({"datas":")"}, {kPad, 200 * 64}, {R"(","error":"late"})"}}, sizes,
                 [&](QByteArrayView piece) { judge.feed(piece); });
        EXPECT_EQ(judge.verdict(false).kind, Kind::delivered);
    }
}

// A body that comes coded although none was asked for is decoded, whatever the stream's
// wrapping, and judged; its decoded size is bounded by the scan limit however far it inflates.
// A name that is no coding leaves the body as it is. A body that will not decode (mislabelled,
// broken, in a coding that cannot be undone, or followed by other bytes) is judged as it came,
// unless what decoded already showed a failure. No verdict given while the body still comes
// differs from the one at its end (a mislabelled body inflates into junk before it fails), and
// one whose raw bytes reach the scan limit is settled then, however little they decode to.
TEST(UploadAnswerJudge, ACodedBodyIsDecodedWithinTheScanLimitAndJudged)
{
    const QByteArray big = R"({"padding":")" + QByteArray(64 * kMB, 'A') + R"(","error":"late"})";
    const QByteArray late = R"({"padding":")" + QByteArray(3 * kMB, 'A') + R"(","error":"denied"})";
    const QByteArray shortError = R"({"error":"Session expired","id":null})";
    const QByteArray signIn = "<html><head><title>Sign in</title></head><body></body></html>";
    // A gzip header whose file name never ends, and empty stored deflate blocks: they decode to nothing.
    const QByteArray gzipNameHead("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10);
    const QByteArray emptyBlock("\0\0\0\xff\xff", 5);
    const qint64 pastTheScan = kUploadAnswerScanLimit + kMB;
    const QString page = QStringLiteral("an HTML page");
    const QString error = QStringLiteral("a JSON error");
    struct Case {
        const char *name;
        QList<QByteArray> codings;
        QByteArray body;
        QString refusal;
        // Repeated after `body`.
        Part more = {};
    } cases[] = {
        {"gzip page", {"gzip"}, gzip(kPage), page},
        {"x-gzip JSON error", {"X-Gzip"}, gzip(kError), error},
        {"zlib deflate JSON error", {"deflate"}, zlibDeflate(kError), error},
        {"raw deflate page", {"deflate"}, rawDeflate(kPage), page},
        {"gzip named deflate", {"deflate"}, gzip(kError), error},
        {"deflate then gzip", {"deflate", " gzip"}, gzip(zlibDeflate(kPage)), page},
        {"gzip in two members", {"gzip"}, gzip("   ") + gzip(kError), error},
        {"gzip error late in a large body", {"gzip"}, gzip(late), error},
        {"gzip inflating far past the scan limit", {"gzip"}, gzip(big), {}},
        {"gzip success", {"gzip"}, gzip(R"({"id":5})"), {}},
        {"gzip cut short", {"gzip"}, gzip(kError).first(12), {}},
        {"gzip error without its trailer", {"gzip"}, gzip(kError).chopped(8), error},
        {"gzip page followed by other bytes", {"gzip"}, gzip(kPage) + "\r\n", page},
        {"brotli page", {"br"}, brotliCoded(kPage), page},
        {"brotli error late in a large body", {"br"}, brotliCoded(late), error},
        {"brotli inflating far past the scan limit", {"br"}, brotliCoded(big), {}},
        {"gzip then brotli", {"gzip, br"}, brotliCoded(gzip(kPage)), page},
        {"none", {"none"}, kError, error},
        {"identity", {"identity"}, kPage, page},
        {"a charset", {"UTF-8"}, kPage, page},
        // Will not decode: judged as it came.
        {"page named gzip", {"gzip"}, kPage, page},
        {"JSON error named gzip", {"gzip"}, kError, error},
        {"JSON error named deflate", {"deflate"}, kError, error},
        {"JSON error named deflate that inflates in part", {"deflate"}, "{\n  \"error\": \"x\"}", error},
        {"page named brotli", {"br"}, kPage, page},
        {"page named gzip then brotli", {"gzip, br"}, kPage, page},
        {"page in a coding that cannot be undone", {"zstd"}, kPage, page},
        {"four stacked gzip layers", {"gzip,gzip,gzip", "gzip"}, gzip(gzip(gzip(gzip(kError)))), error},
        // Each layer costs its own state and work: a longer stack is not undone.
        {"five stacked gzip layers", {"gzip,gzip,gzip,gzip,gzip"}, gzip(gzip(gzip(gzip(gzip(kError))))), {}},
        {"page under five stacked names", {"gzip,gzip,gzip,gzip,gzip"}, kPage, page},
        {"thirteen thousand stacked names", {QByteArray("gzip,").repeated(13000)}, gzip(kError), {}},
        {"short JSON error named deflate", {"deflate"}, shortError, error},
        {"short JSON error named gzip", {"gzip"}, shortError, error},
        {"short JSON error named brotli", {"br"}, shortError, error},
        {"sign-in page named deflate", {"deflate"}, signIn, page},
        {"sign-in page named gzip", {"gzip"}, signIn, page},
        {"sign-in page named brotli", {"br"}, signIn, page},
        // Decodes to nothing: judged on the raw bytes once they reach the scan limit.
        {"gzip file name without end", {"gzip"}, gzipNameHead, {}, {QByteArray(64 * kKB, 'a'), pastTheScan / (64 * kKB)}},
        {"empty deflate blocks without end", {"deflate"}, {}, {}, {emptyBlock, pastTheScan / emptyBlock.size()}},
        {"empty gzip members without end", {"gzip"}, {}, {}, {gzip({}), pastTheScan / gzip({}).size()}},
    };
    for (const auto &c : cases) {
        const qint64 raw = c.body.size() + c.more.bytes.size() * c.more.times;
        for (const auto &sizes : kPieceSizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << sizes.front());
            ContentDecoding decoding(c.codings, kUploadAnswerScanLimit);
            CodedBodyJudge judge(c.codings);
            qint64 decoded = 0;
            std::optional<UploadAnswerVerdict> early;
            inPieces({{c.body}, c.more}, sizes, [&](QByteArrayView piece) {
                decoded += decoding.feed(piece).size();
                judge.feed(piece);
                if (!early && judge.verdict(false).kind != Kind::needMore)
                    early = judge.verdict(false);
            });
            EXPECT_LE(decoded, kUploadAnswerScanLimit);
            EXPECT_EQ(judge.verdict(true).refusal, c.refusal);
            if (early) {
                EXPECT_EQ(early->refusal, c.refusal) << "a verdict before the end";
            }
            if (raw >= kUploadAnswerScanLimit) {
                EXPECT_TRUE(judge.verdict(false).settled) << "raw bytes past the scan limit";
            }
        }
    }
}
