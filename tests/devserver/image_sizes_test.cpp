/*
 * Stores generated pictures through the server's calls, reads each size back and compares the
 * decoded dimensions with a table. The pictures travel as base64 PNG text, so one helper encodes
 * and the other decodes. The shipped rows are read first, before the test creates its own.
 */
#include "dev_server_fixture.h"

#include <QBuffer>
#include <QImage>

using namespace devserver_test;

namespace {

std::string pngBase64(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x26, 0x3a, 0x5e));
    QByteArray bytes;
    // The buffer writes into bytes through a pointer, so bytes has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

QSize decodedSize(const Json &value)
{
    // A field without a picture is not text. The default QSize is -1 by -1, which equals the empty
    // entries of the table.
    if (!value.is_string())
        return {};
    return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(value.get<std::string>()))).size();
}

} // namespace

// The sized picture fields are the stored original shrunk to fit their size, aspect kept and
// never enlarged, whatever the data stores beside it; without an original they are empty.
TEST_F(DevServerTest, SizedImageFieldsAreComputedFromTheOriginal)
{
    const std::string sid = login();
    const Json fields = Json::array({"image_1920", "image_1024", "image_512", "image_256", "image_128"});
    // The shipped gallery pictures answer every size.
    const Json shipped = call(sid, "product.image", "search_read", Json::array({Json::array()}), Json{{"fields", fields}});
    // With no rows the loops below would check nothing and still pass.
    ASSERT_FALSE(shipped["result"].empty());
    for (const Json &row : shipped["result"])
        for (const auto &field : fields)
            EXPECT_TRUE(decodedSize(row[field.get<std::string>()]).isValid()) << row["id"] << field;
    // The sizes follow the order of fields, since both are read by the same index. The first one
    // is the original itself, unshrunk even at 3000 wide. For the tall picture at 512 the factor
    // is 512/800, so 200 by 800 becomes 128 by 512.
    const struct {
        const char *what;
        Json original;
        QSize sizes[5];
    } cases[] = {
        {"wide", pngBase64({3000, 1500}), {{3000, 1500}, {1024, 512}, {512, 256}, {256, 128}, {128, 64}}},
        {"tall", pngBase64({200, 800}), {{200, 800}, {200, 800}, {128, 512}, {64, 256}, {32, 128}}},
        {"small", pngBase64({100, 80}), {{100, 80}, {100, 80}, {100, 80}, {100, 80}, {100, 80}}},
        {"none", false, {{}, {}, {}, {}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A stale stored size is not what a read answers.
        const Json created = call(sid, "product.image", "create",
                                  Json::array({Json{{"product_tmpl_id", 1}, {"name", c.what}, {"image_1920", c.original},
                                                    {"image_512", pngBase64({9, 9})}}}));
        ASSERT_TRUE(created["result"].is_number()) << created.dump();
        const Json row = call(sid, "product.image", "read", Json::array({Json::array({created["result"]}), fields}))["result"][0];
        for (size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(fields[i].get<std::string>());
            EXPECT_EQ(decodedSize(row[fields[i].get<std::string>()]), c.sizes[i]);
            if (!c.sizes[i].isValid()) {
                // The answer must be false itself; the size check alone would also accept null.
                EXPECT_EQ(row[fields[i].get<std::string>()], false);
            }
        }
    }
}
