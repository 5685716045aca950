/*
 * Checks how base64 text from outside becomes an image or a fixed placeholder. The text first has
 * to decode under strict rules, then the bytes must carry the signature of a supported format, and
 * only then is the image drawn. Two functions are called on the same input, one returning an image
 * and one the raw bytes, because they may differ: bytes can pass the signature check and still not
 * be drawable. Sample images are encoded at run time, so the tests do not depend on stored files.
 */
#include "logic/utils/image_utils.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage sample(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A JPEG whose URL-safe base64 form holds "-" or "_".
QString urlSafeJpeg()
{
    // The two alphabets differ in only two characters, and a given JPEG may contain neither.
    // Widths from 5 to 68 and changing colours are tried until one does; an empty result tells the
    // caller that none was found.
    for (int seed = 0; seed < 64; ++seed) {
        QImage image = sample(5 + seed, 3, QColor(200, 30 + seed, 10));
        const QByteArray text = encode(image, "JPEG").toBase64(QByteArray::Base64UrlEncoding);
        if (text.contains('-') || text.contains('_'))
            return QString::fromLatin1(text);
    }
    return {};
}

} // namespace

TEST(ImageUtils, DecodesSupportedImagesAndFallsBackToThePlaceholder)
{
    const QImage red = sample(3, 2, Qt::red);
    QByteArray png = encode(red, "PNG").toBase64();
    // Strips the padding to test that the decoder restores it. The check that follows makes sure
    // there was some to strip: a length divisible by 4 would turn the row into an ordinary one.
    while (png.endsWith('='))
        png.chop(1);
    ASSERT_NE(png.size() % 4, 0) << "sample must need padding";
    const QString jpegUrlSafe = urlSafeJpeg();
    ASSERT_FALSE(jpegUrlSafe.isEmpty());
    const auto b64 = [](const QByteArray &raw) { return QString::fromLatin1(raw.toBase64()); };

    // The third outcome is for data that has a valid signature but no picture behind it: the bytes
    // are returned, yet the placeholder is shown.
    enum class Outcome { placeholder, accepted, acceptedButUndrawable };
    struct Case {
        const char *name;
        std::optional<QString> text;
        Outcome outcome;
    };
    // Blanks around the text are ignored, but one inside it is not. A length of 4 * 5 + 1 = 21
    // leaves a single character, whose 6 bits cannot form a byte. The GIF rows differ by one byte,
    // 7 against 8, which sets the least length accepted. Both RIFF rows share their first 8 bytes,
    // so the format name after them must be read. Their explicit lengths are needed because the
    // data contains zero bytes.
    const Case cases[] = {
        {"no text", std::nullopt, Outcome::placeholder},
        {"empty text", QString(), Outcome::placeholder},
        {"png without its padding", QString::fromLatin1(png), Outcome::accepted},
        {"png with surrounding blanks", QStringLiteral("  \n") + b64(encode(red, "PNG")) + QStringLiteral("\n"),
         Outcome::accepted},
        {"jpeg in url-safe alphabet", jpegUrlSafe, Outcome::placeholder},
        {"blank inside the text", b64(encode(red, "PNG")).insert(8, QLatin1Char(' ')), Outcome::placeholder},
        {"length leaving remainder one", b64(encode(red, "PNG")).left(4 * 5 + 1), Outcome::placeholder},
        {"padding in the middle", QStringLiteral("iVBO=w0KGgo="), Outcome::placeholder},
        {"gif of seven bytes", b64(QByteArray("GIF89a\x01", 7)), Outcome::placeholder},
        {"gif of eight bytes", b64(QByteArray("GIF89a\x01\x02", 8)), Outcome::acceptedButUndrawable},
        {"riff audio", b64(QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16)), Outcome::placeholder},
        {"riff webp", b64(QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)), Outcome::acceptedButUndrawable},
        {"pdf", b64("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"), Outcome::placeholder},
        {"svg", b64("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>"), Outcome::placeholder},
        {"short png signature", b64(QByteArray("\x89PNG\r\n\x1a", 7)), Outcome::placeholder},
    };
    const QImage placeholder = ImageUtils::placeholder();
    ASSERT_FALSE(placeholder.isNull());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage shown = ImageUtils::getImageOrGeneric(c.text);
        // Missing text is passed on as an empty string, since this function takes no optional.
        const auto bytes = ImageUtils::getImageBytesOrNull(c.text.value_or(QString()));
        switch (c.outcome) {
        case Outcome::placeholder:
            EXPECT_EQ(shown, placeholder);
            EXPECT_FALSE(bytes);
            break;
        case Outcome::accepted:
            // The decoder may choose another pixel format, so the image is converted before
            // comparing. PNG is lossless, hence the pixels must be equal.
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), red);
            ASSERT_TRUE(bytes);
            EXPECT_TRUE(bytes->startsWith("\x89PNG"));
            break;
        case Outcome::acceptedButUndrawable:
            EXPECT_EQ(shown, placeholder);
            EXPECT_TRUE(bytes);
            break;
        }
    }
}

TEST(ImageUtils, SafeBase64DecodeRejectsForeignCharacters)
{
    struct Case {
        QString text;
        std::optional<QByteArray> decoded;
    };
    // Four characters give three bytes. In "R0lGOA" the last two carry 12 bits, enough for one
    // more byte once the missing padding is added, so the result has four. The characters - and _
    // are refused, as is anything outside ASCII.
    const Case cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("R0lG"), QByteArray("GIF")},
        {QStringLiteral("R0lGOA"), QByteArray("GIF8")},
        {QStringLiteral("ab-_"), std::nullopt},
        {QStringLiteral("ab\xC3\xA9="), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.decoded) {
            EXPECT_EQ(ImageUtils::_safeBase64Decode(c.text), *c.decoded);
            continue;
        }
        try {
            ImageUtils::_safeBase64Decode(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Invalid base64 characters");
        }
    }
    // The signature alone needs six bytes. The minimum of eight seen in the table above is a
    // separate check and does not apply here.
    EXPECT_TRUE(ImageUtils::_isGif(QByteArray("GIF87a")));
    EXPECT_FALSE(ImageUtils::_isGif(QByteArray("GIF87")));
}
