/*
 * Tests ReadWholeStream with a scripted stream. The stream hands its bytes out a piece at a time,
 * reports a length of its own choosing on an end seek, and can fail that seek or its reads. A
 * success must return every byte and leave the stream at position 0. A failure must leave the text
 * empty and the stream also at 0. FormatSystemError's wording is checked last.
 */
#include "ComObject.h"
#include "PrintStreams.h"
#include "base/FormatSystemError.h"
#include "base/PrintStreamText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A stream of bytes that hands them out at most `piece` at a time, may claim a length other
// than what it holds, and may fail its seeks or reads.
class CScriptedStream final : public CComObject<IPrintReadStream>
{
public:
    // claimedLength is what an end seek reports, whatever the stream holds, so a stream can claim
    // more bytes than it has.
    CScriptedStream(std::string bytes, ULONG piece, uint64_t claimedLength)
        : m_Bytes(std::move(bytes)), m_Piece(piece), m_Claimed(claimedLength)
    {
    }

    HRESULT m_SeekEndResult = S_OK;
    HRESULT m_ReadResult = S_OK;
    uint64_t m_Position = 0;

    // Any origin other than the end sets the position to `move` itself. Relative seeks are
    // therefore not modelled.
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        if (origin == STREAM_SEEK_END)
        {
            if (FAILED(m_SeekEndResult))
                return m_SeekEndResult;
            m_Position = m_Claimed;
        }
        else
        {
            m_Position = static_cast<uint64_t>(move);
        }
        if (newPosition)
            *newPosition = m_Position;
        return S_OK;
    }
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        *read = 0;
        *endOfFile = FALSE;
        if (FAILED(m_ReadResult))
            return m_ReadResult;
        // A position past the held bytes yields zero bytes rather than reading out of range.
        // endOfFile turns true once the held bytes are used up, not at the claimed length.
        const uint64_t left = m_Position < m_Bytes.size() ? m_Bytes.size() - m_Position : 0;
        // With 100 bytes held and a piece of 30, successive reads return 30, 30, 30 and then 10.
        const auto count = static_cast<ULONG>(std::min<uint64_t>({left, requested, m_Piece}));
        std::memcpy(buffer, m_Bytes.data() + m_Position, count);
        m_Position += count;
        *read = count;
        *endOfFile = m_Position >= m_Bytes.size();
        return S_OK;
    }

private:
    std::string m_Bytes;
    ULONG m_Piece;
    uint64_t m_Claimed;
};

TEST(PrintStreamTextTest, ReadsTheWholeStreamAndLeavesItAtTheStart)
{
    const std::string bytes(100000, 'p');
    auto stream = MakeComObject<CScriptedStream>(bytes, 4096, bytes.size());
    // Starting at 500 shows that the read does not begin at the current position, and the end
    // check shows the stream is put back at 0.
    stream->m_Position = 500;
    std::string text;
    ASSERT_EQ(ReadWholeStream(stream.Get(), text), S_OK);
    EXPECT_EQ(text, bytes);
    EXPECT_EQ(stream->m_Position, 0u);

    auto empty = MakeComObject<CMemoryReadStream>("");
    // The stale value must be replaced, not appended to.
    text = "stale";
    EXPECT_EQ(ReadWholeStream(empty.Get(), text), S_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ReadWholeStream(nullptr, text), E_POINTER);
}

TEST(PrintStreamTextTest, FailuresLeaveNoTextAndTheStreamAtTheStart)
{
    struct Case
    {
        uint64_t claimed;
        HRESULT seekEnd;
        HRESULT read;
        HRESULT expected;
    };
    const Case cases[] = {
        {200, S_OK, S_OK, E_FAIL},                        // the stream ends before its length
        {100, E_INVALIDARG, S_OK, E_INVALIDARG},          // the length cannot be learnt
        {100, S_OK, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_FAIL},     // a read fails
        {kMaxWholeStreamBytes + 1, S_OK, S_OK, E_FAIL},   // too long to hold
    };
    for (const auto& c : cases)
    {
        auto stream = MakeComObject<CScriptedStream>(std::string(100, 'x'), 30, c.claimed);
        stream->m_SeekEndResult = c.seekEnd;
        stream->m_ReadResult = c.read;
        std::string text = "stale";
        // A failed end seek returns its own code, but a failed read comes back as E_FAIL. In every
        // case the text is cleared and the stream rewound.
        EXPECT_EQ(ReadWholeStream(stream.Get(), text), c.expected);
        EXPECT_EQ(text, "");
        EXPECT_EQ(stream->m_Position, 0u);
    }
}

// The code is printed in lowercase hexadecimal without padding, so 1223 becomes 0x4c7. It is
// followed by ": " and the system's words when these are known; 0xabcdef gets no words.
TEST(FormatSystemErrorTest, CodeInLowerCaseHexadecimalWithItsWords)
{
    EXPECT_EQ(FormatSystemError(5), u"Error 0x5: Access is denied.");
    EXPECT_EQ(FormatSystemError(0x80004005u), u"Error 0x80004005: Unspecified error");
    EXPECT_EQ(FormatSystemError(1223), u"Error 0x4c7: The operation was canceled by the user.");
    EXPECT_EQ(FormatSystemError(0xabcdef), u"Error 0xabcdef");
    EXPECT_EQ(FormatSystemError(0), u"Error 0x0: The operation completed successfully.");
}

} // namespace
