/*
 * Checks CZelSerializingBuffer, a byte buffer held in chunks whose addresses stay fixed as it
 * grows. Writing starts with StartWriteTo and appends through WriteBytes or the inline Write.
 * Reading starts with StartReadFrom, after writing or after LoadData, and moves through ReadBytes
 * or Read; each Start call resets the position and clears a recorded error. Failures return an
 * HRESULT and leave an error code and text, which EndReadFrom returns again, and
 * SerializeByteArray reads or writes according to the last Start call. The chunk table, the iovecs
 * and SetDataSize hand the chunks to the socket layer.
 */
#include "base/TextFormat.h"
#include "ber/ZelSerialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZelSnmp;

namespace {

// Each byte is i*7+3 truncated to 8 bits, so the pattern repeats only every 256 bytes and an
// offset error at a chunk border shows up as a mismatch.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Comparing against a prefix longer than the text simply yields unequal, so short texts give
// false.
bool StartsWith(const std::u16string& text, std::u16string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

} // namespace

TEST(ZelSerializingBuffer, WritingSpillsIntoNewChunksOfTheNextSize)
{
    CZelSerializingBuffer buffer;
    const auto data = Pattern(1500);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 1500), S_OK);
    EXPECT_EQ(buffer.EndWriteTo(), S_OK);
    // With the default sizes, 1500 bytes fill one 1024-byte chunk and put the remaining 476 in a
    // second chunk.
    ASSERT_EQ(buffer.GetChunkCount(), 2u);
    EXPECT_EQ(buffer.GetChunkLength(0), 1024u);
    EXPECT_EQ(buffer.GetChunkLength(1), 476u);
    EXPECT_EQ(buffer.CopyData(), data);

    // The chunk table is what the socket layer takes: 16-byte entries, pointer at offset 8.
    const auto* table = reinterpret_cast<const uint8_t*>(buffer.GetChunkTable());
    uint32_t length;
    uint8_t* pointer;
    // Entry 1 starts at offset 16: its 4-byte length sits at 16 and its 8-byte pointer at 24.
    std::memcpy(&length, table + 16, 4);
    std::memcpy(&pointer, table + 16 + 8, 8);
    EXPECT_EQ(length, 476u);
    EXPECT_EQ(pointer, buffer.GetChunkData(1));
}

TEST(ZelSerializingBuffer, ChunksKeepTheirAddressesWhenTheBufferGrows)
{
    CZelSerializingBuffer buffer;
    // A 16-byte first chunk, then 8-byte chunks: the 100 further bytes take 12 full chunks (96
    // bytes) plus 4 bytes in a 13th, hence 14 chunks with the last at length 4.
    buffer.SetChunkSizes(16, 8);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    const auto data = Pattern(16);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 16), S_OK);
    uint8_t* first = buffer.GetChunkData(0);
    const auto more = Pattern(100);
    ASSERT_EQ(buffer.WriteBytes(more.data(), 100), S_OK);
    // Growing never moves earlier chunks, so pointers handed out before stay valid.
    EXPECT_EQ(buffer.GetChunkData(0), first);
    EXPECT_EQ(buffer.GetChunkCount(), 1u + 13u);
    EXPECT_EQ(buffer.GetChunkLength(13), 4u);
}

TEST(ZelSerializingBuffer, RewritingReusesTheChunks)
{
    CZelSerializingBuffer buffer;
    const auto data = Pattern(3000);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 3000), S_OK);
    // 3000 bytes split as 1024 + 1024 + 952.
    ASSERT_EQ(buffer.GetChunkCount(), 3u);
    uint8_t* second = buffer.GetChunkData(1);

    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 10), S_OK);
    // Restarting keeps all three chunks and sets the write position back to 0.
    EXPECT_EQ(buffer.GetChunkCount(), 3u);
    EXPECT_EQ(buffer.GetDataSize(), 10u);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 1500), S_OK);
    EXPECT_EQ(buffer.GetChunkCount(), 3u);
    EXPECT_EQ(buffer.GetChunkData(1), second);
    // 10 + 1500 = 1510 bytes: 1024 in chunk 0 and 486 in chunk 1, while chunk 2 stays allocated at
    // length 0.
    EXPECT_EQ(buffer.GetChunkLength(1), 486u);
    EXPECT_EQ(buffer.GetChunkLength(2), 0u);
}

TEST(ZelSerializingBuffer, SetDataSizeFitsLengthsToATotal)
{
    CZelSerializingBuffer buffer;
    const auto data = Pattern(1500);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 1500), S_OK);

    // kAllChunksFull sets each chunk's length to its capacity, here 2 x 1024.
    EXPECT_EQ(buffer.SetDataSize(CZelSerializingBuffer::kAllChunksFull), S_OK);
    EXPECT_EQ(buffer.GetChunkLength(0), 1024u);
    EXPECT_EQ(buffer.GetChunkLength(1), 1024u);

    // A total above the capacity is refused, and the lengths stay as they were.
    EXPECT_EQ(buffer.SetDataSize(2049), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.GetDataSize(), 2048u);

    // Lengths fill the chunks in order: 1024 fills chunk 0 and leaves chunk 1 empty, and 1030 then
    // puts 6 bytes in chunk 1.
    EXPECT_EQ(buffer.SetDataSize(1024), S_OK);
    EXPECT_EQ(buffer.GetChunkLength(0), 1024u);
    EXPECT_EQ(buffer.GetChunkLength(1), 0u);

    EXPECT_EQ(buffer.SetDataSize(1030), S_OK);
    EXPECT_EQ(buffer.GetChunkLength(1), 6u);
    // The write chunk follows the data end: the next write appends after byte 1030.
    const uint8_t tail[2] = {0xAA, 0xBB};
    ASSERT_EQ(buffer.WriteBytes(tail, 2), S_OK);
    // The two bytes land at offsets 6 and 7 of chunk 1.
    EXPECT_EQ(buffer.GetChunkLength(1), 8u);
    EXPECT_EQ(buffer.GetChunkData(1)[6], 0xAA);

    CZelSerializingBuffer empty;
    // With no chunks, only a total of 0 succeeds, and all chunks full also means 0.
    EXPECT_EQ(empty.SetDataSize(0), S_OK);
    EXPECT_EQ(empty.SetDataSize(1), E_OUTOFMEMORY);
    EXPECT_EQ(empty.SetDataSize(CZelSerializingBuffer::kAllChunksFull), S_OK);
}

TEST(ZelSerializingBuffer, EnsureCapacityOffersWholeChunks)
{
    CZelSerializingBuffer buffer;
    // Capacity is added in whole chunks and the data size covers them all, so 1500 asks for two
    // 1024-byte chunks and a size of 2048 for the socket to fill.
    ASSERT_EQ(buffer.EnsureCapacity(1500), S_OK);
    ASSERT_EQ(buffer.GetChunkCount(), 2u);
    EXPECT_EQ(buffer.GetDataSize(), 2048u);
    // One iovec per chunk, each spanning the chunk's whole length.
    const auto iovecs = buffer.GetIovecs();
    ASSERT_EQ(iovecs.size(), 2u);
    EXPECT_EQ(iovecs[0].iov_base, buffer.GetChunkData(0));
    EXPECT_EQ(iovecs[0].iov_len, 1024u);
    EXPECT_EQ(iovecs[1].iov_base, buffer.GetChunkData(1));

    // When the capacity is already there, nothing is allocated.
    ASSERT_EQ(buffer.EnsureCapacity(100), S_OK);
    EXPECT_EQ(buffer.GetChunkCount(), 2u);
}

TEST(ZelSerializingBuffer, ReadsBackWhatWasReceivedAcrossChunks)
{
    // The receive pattern: capacity, the socket fills chunks, the data size, then reads.
    CZelSerializingBuffer buffer;
    const auto data = Pattern(1500);
    // LoadData takes the place of the receive steps described above and copies 1500 bytes into
    // chunks.
    ASSERT_EQ(buffer.LoadData(data.data(), data.size()), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);

    std::vector<uint8_t> out(1030);
    // This first read crosses the chunk border at offset 1024.
    ASSERT_EQ(buffer.ReadBytes(out.data(), 1030), S_OK);
    EXPECT_EQ(buffer.GetReadPosition(), 1030u);
    EXPECT_EQ(buffer.GetReadRemaining(), 470u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

    std::vector<uint8_t> rest(470);
    ASSERT_EQ(buffer.ReadBytes(rest.data(), 470), S_OK);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 1030));
    EXPECT_EQ(buffer.EndReadFrom(), S_OK);
}

TEST(ZelSerializingBuffer, ReadingBeyondTheDataFailsAndTheBufferStaysUsable)
{
    CZelSerializingBuffer buffer;
    const auto data = Pattern(10);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 10), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    uint8_t out[11];
    // Reading 11 of the 10 written bytes fails with E_OUTOFMEMORY and records the error on the
    // buffer.
    EXPECT_EQ(buffer.ReadBytes(out, 11), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.ErrorCode(), E_OUTOFMEMORY);
    // The text names the failure and a line, and the next check finds the method name in it.
    EXPECT_TRUE(StartsWith(buffer.ErrorText(), u"Attempted to read beyond available buffer size, Line "))
        << Narrow(buffer.ErrorText());
    EXPECT_NE(buffer.ErrorText().find(u"CZelSerializingBuffer::ReadBytes()"), std::u16string::npos);
    // EndReadFrom reports the error recorded during the read.
    EXPECT_EQ(buffer.EndReadFrom(), E_OUTOFMEMORY);

    // The next start clears the error.
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    EXPECT_TRUE(buffer.ErrorText().empty());
    // The restarted read takes all 10 bytes from offset 0.
    EXPECT_EQ(buffer.ReadBytes(out, 10), S_OK);
    EXPECT_EQ(out[9], data[9]);
}

TEST(ZelSerializingBuffer, ReadingWithoutAnyChunkFails)
{
    CZelSerializingBuffer buffer;
    EXPECT_EQ(buffer.StartReadFrom(), E_OUTOFMEMORY);
    EXPECT_TRUE(StartsWith(buffer.ErrorText(), u"Attempted to read beyond available buffer size, "));
    EXPECT_EQ(buffer.GetReadPosition(), 0u);
}

TEST(ZelSerializingBuffer, ChunkIndexOutsideTheTableThrows)
{
    CZelSerializingBuffer buffer;
    // Before any Start call there is no chunk, so index 0 already lies outside the table.
    EXPECT_THROW(buffer.GetChunkData(0), std::invalid_argument);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    // StartWriteTo creates chunk 0, so only index 1 throws.
    EXPECT_NO_THROW(buffer.GetChunkLength(0));
    EXPECT_THROW(buffer.GetChunkLength(1), std::invalid_argument);
    // Writing before StartWriteTo has no chunk to write to.
    CZelSerializingBuffer fresh;
    const uint8_t byte = 1;
    EXPECT_THROW(fresh.WriteBytes(&byte, 1), std::invalid_argument);
}

TEST(ZelSerializingBuffer, ZeroChunkSizesStillMakeProgress)
{
    CZelSerializingBuffer buffer;
    // Zero sizes must still let every byte be written, so the three bytes come back intact.
    buffer.SetChunkSizes(0, 0);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    const auto data = Pattern(3);
    ASSERT_EQ(buffer.WriteBytes(data.data(), 3), S_OK);
    EXPECT_EQ(buffer.CopyData(), data);
}

TEST(ZelSerializer, ByteArrayCarriesALittleEndianCount)
{
    CZelSerializingBuffer buffer;
    auto bytes = Pattern(102);
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    // The count goes first as 4 little-endian bytes (102 = 0x66), followed by the bytes: 106 in
    // all.
    ASSERT_EQ(buffer.SerializeByteArray(bytes), S_OK);
    const auto written = buffer.CopyData();
    ASSERT_EQ(written.size(), 106u);
    EXPECT_EQ(written[0], 0x66);
    EXPECT_EQ(written[1], 0x00);
    EXPECT_EQ(written[2], 0x00);
    EXPECT_EQ(written[3], 0x00);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), written.begin() + 4));

    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    std::vector<uint8_t> back{1, 2, 3};
    // In read mode the same call fills the vector, replacing its old content, and moves the read
    // position past the count and the bytes.
    ASSERT_EQ(buffer.SerializeByteArray(back), S_OK);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(buffer.GetReadPosition(), 106u);
}

TEST(ZelSerializer, ByteArrayCountBeyondTheDataIsRefusedBeforeAllocating)
{
    // A count of 4 GiB - 1 in a 6-byte datagram must not make room for 4 GiB.
    const std::vector<uint8_t> hostile{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02};
    CZelSerializingBuffer buffer;
    ASSERT_EQ(buffer.LoadData(hostile.data(), hostile.size()), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    std::vector<uint8_t> bytes{9};
    // The count 0xFFFFFFFF exceeds the 2 bytes left, so the call fails with E_OUTOFMEMORY, empties
    // the vector and reserves nothing near that size.
    EXPECT_EQ(buffer.SerializeByteArray(bytes), E_OUTOFMEMORY);
    EXPECT_TRUE(bytes.empty());
    EXPECT_LT(bytes.capacity(), 100u);
    EXPECT_TRUE(StartsWith(buffer.ErrorText(), u"Attempted to read beyond available buffer size, "));

    const std::vector<uint8_t> exact{0x02, 0x00, 0x00, 0x00, 0x01, 0x02};
    // LoadData on the same buffer replaces its data; a count of 2 with exactly 2 bytes left
    // succeeds.
    ASSERT_EQ(buffer.LoadData(exact.data(), exact.size()), S_OK);
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    EXPECT_EQ(buffer.SerializeByteArray(bytes), S_OK);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2}));
}

TEST(ZelSerializer, StartClearsAnEarlierError)
{
    CZelSerializingBuffer buffer;
    buffer.SetError(E_FAIL, u"earlier");
    ASSERT_EQ(buffer.StartWriteTo(), S_OK);
    // A Start call resets the code to 0 and empties the text.
    EXPECT_EQ(buffer.ErrorCode(), 0);
    EXPECT_TRUE(buffer.ErrorText().empty());
    // IsWriting follows the last Start call.
    EXPECT_TRUE(buffer.IsWriting());
    ASSERT_EQ(buffer.StartReadFrom(), S_OK);
    EXPECT_FALSE(buffer.IsWriting());
}

TEST(ZelSerializer, SmallReadsAndWritesAcrossChunksKeepTheTablesExact)
{
    // The inline Read and Write move through the current chunk; the chunk table, the read
    // offsets and the positions must be those of WriteBytes and ReadBytes at every step.
    const auto data = Pattern(40);
    // First chunk sizes of 1, 5 and 16, each followed by 3-byte chunks, put chunk borders at many
    // different offsets of the 40 bytes.
    for (uint32_t first : {1u, 5u, 16u})
    {
        CZelSerializingBuffer buffer;
        buffer.SetChunkSizes(first, 3);
        ASSERT_EQ(buffer.StartWriteTo(), S_OK);
        size_t written = 0;
        // Write sizes cycle 1, 2, ..., 7, 1, ..., cut short at the end of the data.
        for (size_t piece = 1; written < data.size(); piece = piece % 7 + 1)
        {
            const size_t n = std::min(piece, data.size() - written);
            ASSERT_EQ(buffer.Write(data.data() + written, n), S_OK);
            written += n;
            ASSERT_EQ(buffer.GetDataSize(), written);
        }
        EXPECT_EQ(buffer.CopyData(), data);
        // Chunk 0 is filled to its set size before the next chunk is used.
        EXPECT_EQ(buffer.GetChunkLength(0), first);

        ASSERT_EQ(buffer.StartReadFrom(), S_OK);
        std::vector<uint8_t> back(data.size());
        size_t read = 0;
        // Read sizes cycle 3, 4, 5, 6, 1, 2, ..., so reads cross chunk borders at offsets other
        // than the writes did.
        for (size_t piece = 3; read < data.size(); piece = piece % 6 + 1)
        {
            const size_t n = std::min(piece, data.size() - read);
            // CanRead(n) holds exactly when n bytes or more remain unread.
            ASSERT_TRUE(buffer.CanRead(data.size() - read));
            ASSERT_FALSE(buffer.CanRead(data.size() - read + 1));
            ASSERT_EQ(buffer.Read(back.data() + read, n), S_OK);
            read += n;
            ASSERT_EQ(buffer.GetReadPosition(), read);
            // The inline ReadPosition and GetReadPosition must agree at every step.
            ASSERT_EQ(buffer.ReadPosition(), read);
            ASSERT_EQ(buffer.GetReadRemaining(), data.size() - read);
        }
        EXPECT_EQ(back, data);
        uint8_t extra;
        // Once every byte has been read, reading one more fails.
        EXPECT_EQ(buffer.Read(&extra, 1), E_OUTOFMEMORY);
    }
}
