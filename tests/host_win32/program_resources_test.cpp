// The resources of app.exe: version block, icon group and manifest.

#include "host/win32/win32_installer_adapters.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

using namespace testing;

#pragma pack(push, 2)
// Packing to 2 bytes keeps an entry at 14 bytes (4 + 4 + 4 + 2), as it is stored in the resource.
// Default alignment would pad it to 16, and every entry after the first would be read from the
// wrong offset.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

TEST(Win32ProgramResources, VersionIconAndManifest)
{
    const std::wstring program = fixture(L"app.exe");
    Win32VersionInfo versionInfo;
    const std::u16string path = u16(program);
    // A size of 0 gives an empty block, so the assertion below stops the test before anything is
    // read from it.
    std::vector<std::uint8_t> block(versionInfo.GetSize(path), 0);
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(versionInfo.Read(path, block));
    const auto text = [&](const char16_t *name) {
        const std::optional<IVersionInfo::Value> value
            = versionInfo.Query(block, std::u16string(u"\\StringFileInfo\\040904b0\\") + name);
        return value ? std::u16string(static_cast<const char16_t *>(value->data)) : std::u16string(u"<none>");
    };
    EXPECT_EQ(text(u"CompanyName"), u"com.qorb");
    EXPECT_EQ(text(u"FileDescription"), u"QORB App");
    EXPECT_EQ(text(u"FileVersion"), u"1.1.22+64");
    EXPECT_EQ(text(u"InternalName"), u"app");
    EXPECT_EQ(text(u"OriginalFilename"), u"app.exe");
    EXPECT_EQ(text(u"ProductName"), u"QORB App");
    EXPECT_EQ(text(u"ProductVersion"), u"1.1.22+64");
    const std::optional<IVersionInfo::Value> fixed = versionInfo.Query(block, u"\\");
    ASSERT_TRUE(fixed);
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(fixed->data);
    // Each DWORD packs two parts of the version, the higher one in the upper 16 bits. For
    // 1.1.22+64 the MS half is 1 and 1, or 0x00010001, and the LS half is 22 and 64.
    EXPECT_EQ(info->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(info->dwFileVersionLS, (22u << 16) | 64u);
    EXPECT_EQ(info->dwProductVersionLS, (22u << 16) | 64u);

    // Loading as a data file maps the program without running its code, which is enough for the
    // resource calls.
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    // The pointer leads into the mapped module, so the header and its entries must be read before
    // FreeLibrary.
    const auto *header = static_cast<const IconGroupHeader *>(LockResource(LoadResource(module, group)));
    ASSERT_EQ(header->count, 7);
    const auto *entries = reinterpret_cast<const IconGroupEntry *>(header + 1);
    std::vector<int> sizes;
    for (int i = 0; i < header->count; ++i) {
        // The width is a single byte and cannot hold 256, so an icon of that size is stored as 0.
        sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
        EXPECT_EQ(entries[i].bitCount, 32);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    // Resource data need not end in a null character, so the length is taken from SizeofResource.
    const std::string xml(static_cast<const char *>(LockResource(LoadResource(module, manifest))),
                          SizeofResource(module, manifest));
    for (const char *needle : {"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
                               "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(xml.find(needle), std::string::npos) << needle;
    }
    FreeLibrary(module);
}

} // namespace
} // namespace qorb::host
