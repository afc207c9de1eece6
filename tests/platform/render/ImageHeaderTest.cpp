#include "ImageHeader.h"

#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

ImageHeader SizeOf(const std::string& bytes, uint64_t& width, uint64_t& height)
{
    CMemoryByteSource source(bytes);
    return ReadImageSize(source, width, height);
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text += static_cast<char>(value);
    return text;
}

TEST(ImageHeaderTest, ImagesMadeByGhostscriptGiveTheirSize)
{
    CTempFolder folder;
    struct Case
    {
        const char* device;
        const char* file;
        uint64_t width, height;
    };
    const Case cases[] = {
        {"png16m", "a.png", 123, 45}, {"jpeg", "a.jpg", 77, 301}, {"tiff24nc", "a.tif", 640, 2}, {"tiffg4", "b.tif", 33, 9},
    };
    for (const Case& c : cases)
    {
        const std::string path = folder.File(c.file);
        ASSERT_EQ(RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + std::string(c.device) + " -g" +
                           std::to_string(c.width) + "x" + std::to_string(c.height) + " -sOutputFile='" + path +
                           "' -c showpage"),
                  0);
        uint64_t width = 0;
        uint64_t height = 0;
        EXPECT_EQ(SizeOf(ReadFile(path), width, height), ImageHeader::Sized) << c.file;
        EXPECT_EQ(width, c.width) << c.file;
        EXPECT_EQ(height, c.height) << c.file;
    }
}

TEST(ImageHeaderTest, HeadersOfEveryLayout)
{
    const std::string png = Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 1,
                                   0, 0, 0x7f, 0xff, 0xff, 0xff});
    // Segments before the frame header (one of them large), stray bytes and fill bytes between
    // them, a progressive frame.
    const std::string jpeg = Bytes({0xff, 0xd8, 0xff, 0xe0, 0x01, 0x02}) + std::string(0x100, 'a') +
                             Bytes({'x', 'y', 0xff, 0xff, 0xfe, 0, 4, 'c', 'c', 0xff, 0xc2, 0, 11, 8, 0x9c, 0x40,
                                    0x75, 0x30, 3});
    // A little-endian directory at the end with a SHORT width and a LONG height; a big-endian
    // one right after the header with the two tags the other way round; a big file's directory.
    const std::string tiffLittle = Bytes({'I', 'I', 42, 0, 40, 0, 0, 0}) + std::string(32, 0) +
                                   Bytes({3, 0, 0x11, 1, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 1, 3, 0, 1, 0, 0, 0, 0x10,
                                          0x27, 0, 0, 1, 1, 4, 0, 1, 0, 0, 0, 0xa0, 0x86, 1, 0});
    const std::string tiffBig = Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 1, 0, 3, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0,
                                       0, 4, 0, 0, 0, 1, 0, 1, 0, 0});
    const std::string bigTiff = Bytes({'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                       0, 1, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 3, 0, 1, 0,
                                       0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0});
    // A stray byte right after the start of the image, which decoders step over as any other.
    const std::string jpegStray = Bytes({0xff, 0xd8, 0x00, 0xff, 0xc0, 0, 11, 8, 0x75, 0x30, 0x75, 0x31, 3});
    // The width a signed long, the height a signed byte; a width as a LONG8 in a classic file,
    // which does not fit its field and lies where the field points.
    const std::string tiffSigned = Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 9, 0, 1, 0, 0, 0, 0x40, 0x9c, 0,
                                          0, 1, 1, 6, 0, 1, 0, 0, 0, 7, 0, 0, 0});
    const std::string tiffLong8 = Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 16, 0, 1, 0, 0, 0, 38, 0, 0, 0,
                                         1, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x4e, 0, 0, 0, 0, 0,
                                         0});
    struct Case
    {
        std::string name;
        std::string bytes;
        uint64_t width, height;
    };
    const Case cases[] = {
        {"png", png, 65536, 2147483647},
        {"jpeg", jpeg, 30000, 40000},
        {"jpeg with a stray byte", jpegStray, 30001, 30000},
        {"tiff little", tiffLittle, 10000, 100000},
        {"tiff big-endian", tiffBig, 65536, 5},
        {"bigtiff", bigTiff, uint64_t{1} << 48, 7},
        {"tiff of signed types", tiffSigned, 40000, 7},
        {"tiff with a LONG8 width", tiffLong8, 20000, 5},
    };
    for (const Case& c : cases)
    {
        uint64_t width = 0;
        uint64_t height = 0;
        EXPECT_EQ(SizeOf(c.bytes, width, height), ImageHeader::Sized) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        // Cut anywhere before the size, the image has none.
        for (size_t cut = 4; cut < c.bytes.size() - 1; cut += 3)
            if (SizeOf(c.bytes.substr(0, cut), width, height) == ImageHeader::Sized)
                ADD_FAILURE() << c.name << " cut at " << cut;
    }
}

TEST(ImageHeaderTest, OtherBytesAndDamagedHeaders)
{
    struct Case
    {
        std::string bytes;
        ImageHeader expected;
    };
    const Case cases[] = {
        {"", ImageHeader::NotAnImage},
        {"<FixedPage/>", ImageHeader::NotAnImage},
        {Bytes({0x89, 'P', 'N', 'G'}), ImageHeader::NotAnImage},
        // A first chunk that is not the header.
        {Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T', 0, 1, 0, 0, 0, 1, 0, 0}),
         ImageHeader::Unsized},
        // Scan data before a frame header; a height given only later; a segment length below 2.
        {Bytes({0xff, 0xd8, 0xff, 0xda, 0, 2}), ImageHeader::Unsized},
        {Bytes({0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 0, 0, 9, 3}), ImageHeader::Unsized},
        {Bytes({0xff, 0xd8, 0xff, 0xe1, 0, 1, 0xff, 0xc0, 0, 11, 8, 0, 9, 0, 9, 3}), ImageHeader::Unsized},
        // A directory past the end, one without a height, a width of an unusable type.
        {Bytes({'I', 'I', 42, 0, 0xff, 0, 0, 0}), ImageHeader::Unsized},
        {Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0}), ImageHeader::Unsized},
        {Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 2, 0, 1, 0, 0, 0, 9, 0, 0, 0, 1, 1, 3, 0, 1, 0, 0, 0, 9, 0,
                0, 0}),
         ImageHeader::Unsized},
        // A width below zero; a width of two values; a width of nought.
        {Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 9, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 1, 3, 0, 1, 0,
                0, 0, 9, 0, 0, 0}),
         ImageHeader::Unsized},
        {Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 2, 0, 0, 0, 9, 0, 9, 0, 1, 1, 3, 0, 1, 0, 0, 0, 9, 0,
                0, 0}),
         ImageHeader::Unsized},
        {Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 0, 1, 0, 0, 0, 9, 0,
                0, 0}),
         ImageHeader::Unsized},
    };
    for (const Case& c : cases)
    {
        uint64_t width = 0;
        uint64_t height = 0;
        EXPECT_EQ(SizeOf(c.bytes, width, height), c.expected) << ::testing::PrintToString(c.bytes);
    }
}

} // namespace
