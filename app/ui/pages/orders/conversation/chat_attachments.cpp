/*
 * Turns the two message models into the one ChatMessageData that bubbles read, and sorts
 * attachments by mimetype. Both `of` overloads go through one template, while iconFor and isImage
 * look the type up in constant tables that are built on first use and then shared by later calls.
 */
#include "ui/pages/orders/conversation/chat_attachments.h"

#include <QHash>

namespace {

// Relies on both message types using the same member names, so a field renamed in only one model
// stops this from compiling. Attachments keep their order.
template<typename Message>
ChatMessageData dataOf(const Message &message)
{
    ChatMessageData data;
    data.authorId = message.authorId;
    data.resId = message.resId;
    data.date = message.date;
    data.body = message.body;
    for (const auto &attachment : message.attachments)
        data.attachments << ChatAttachment{attachment.id, attachment.name, attachment.mimetype, attachment.url};
    return data;
}

constexpr char32_t kPicture = 0xF03E;
constexpr char32_t kPdf = 0xF1C1;
constexpr char32_t kZip = 0xF1C6;
constexpr char32_t kPaperclip = 0xF0C6;

} // namespace

ChatMessageData ChatMessageData::of(const SaleOrderMessage &message)
{
    return dataOf(message);
}

ChatMessageData ChatMessageData::of(const ChatterMessage &message)
{
    return dataOf(message);
}

namespace ChatAttachments {

// The match is exact and case-sensitive: "image/webp" or "IMAGE/PNG" gets the paper clip.
Icon iconFor(const QString &mimetype)
{
    using S = AppTheme::IconStyle;
    static const QHash<QString, Icon> icons = {
        {QStringLiteral("application/pdf"), {kPdf, S::regular}},
        {QStringLiteral("image/jpeg"), {kPicture, S::solid}},
        {QStringLiteral("image/jpg"), {kPicture, S::solid}},
        {QStringLiteral("image/png"), {kPicture, S::solid}},
        {QStringLiteral("image/gif"), {kPicture, S::solid}},
        {QStringLiteral("image/bmp"), {kPicture, S::solid}},
        {QStringLiteral("application/zip"), {kZip, S::solid}},
        {QStringLiteral("application/gzip"), {kZip, S::solid}},
        {QStringLiteral("application/x-rar-compressed"), {kZip, S::solid}},
        {QStringLiteral("application/x-tar"), {kZip, S::solid}},
        {QStringLiteral("application/x-7z-compressed"), {kZip, S::solid}},
    };
    return icons.value(mimetype, Icon{kPaperclip, S::solid});
}

// These five types are also the ones with the picture icon in iconFor. The two lists are separate,
// so change them together.
bool isImage(const QString &mimetype)
{
    static const QStringList images = {QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),
        QStringLiteral("image/png"), QStringLiteral("image/gif"), QStringLiteral("image/bmp")};
    return images.contains(mimetype);
}

} // namespace ChatAttachments
