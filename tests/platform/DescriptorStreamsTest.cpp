// The buffered streams over file descriptors: whatever the sizes of the reads and writes and
// however the descriptor delivers or takes the bytes (a file, a pipe in small pieces, a file
// that stops growing part-way through a write), the bytes come out whole and in order, the end
// is reported by the first short read, and a failed system call is reported, also when it hits
// bytes an earlier write had already taken.
#include "PrintStreams.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

// While not 0, every gathering write of this program takes at most this many bytes, as a pipe
// or a socket may, so that the stream must carry on from the middle of any piece.
std::atomic<size_t> g_WriteLimit{0};

extern "C" ssize_t writev(int fd, const iovec* pieces, int count)
{
    const size_t limit = g_WriteLimit.load();
    if (limit == 0)
        return syscall(SYS_writev, fd, pieces, count);
    std::vector<iovec> cut;
    size_t left = limit;
    for (int i = 0; i < count && left > 0; ++i)
    {
        iovec piece = pieces[i];
        piece.iov_len = std::min(piece.iov_len, left);
        left -= piece.iov_len;
        cut.push_back(piece);
    }
    return syscall(SYS_writev, fd, cut.data(), static_cast<int>(cut.size()));
}

namespace {

constexpr size_t kReadBuffer = CDescriptorReadStream::kBufferSize;
constexpr size_t kWriteBuffer = CDescriptorWriteStream::kBufferSize;

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Equal bytes, or where they first differ (random bytes are not worth printing).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at " << at;
}

struct Read
{
    std::string bytes;
    bool end = false;
};

Read ReadOnce(IPrintReadStream* stream, size_t requested)
{
    std::string buffer(requested, '\0');
    ULONG read = 0;
    BOOL end = FALSE;
    EXPECT_EQ(stream->ReadBytes(buffer.data(), static_cast<ULONG>(requested), &read, &end), S_OK);
    buffer.resize(read);
    return {buffer, end != FALSE};
}

// Reads with the request sizes in turn (cycling) until a read reports the end. Every read
// before the last must fill its request; the last may be short and must then report the end.
std::string ReadToEnd(IPrintReadStream* stream, const std::vector<size_t>& sizes)
{
    std::string all;
    for (size_t i = 0;; ++i)
    {
        const size_t requested = sizes[i % sizes.size()];
        const Read read = ReadOnce(stream, requested);
        all += read.bytes;
        if (read.bytes.size() < requested)
        {
            EXPECT_TRUE(read.end) << "short read without the end at " << all.size();
            return all;
        }
        if (read.end)
            return all;
        if (all.size() > (size_t{1} << 30))
        {
            ADD_FAILURE() << "no end";
            return all;
        }
    }
}

TEST(DescriptorStreamsTest, ReadsOfEverySizeGiveTheFileWholeAndInOrder)
{
    const std::string content = RandomBytes(2 * kReadBuffer + 51200 + 7, 1);
    const CTempFile file(content);
    const std::vector<std::vector<size_t>> plans = {
        {51200},
        {1},
        {kReadBuffer - 1},
        {kReadBuffer},
        {kReadBuffer + 1},
        {3 * kReadBuffer},
        // Small pieces that leave bytes buffered, then requests the buffer alone cannot meet.
        {100, kReadBuffer + 13, 7, 2 * kReadBuffer, 51200},
    };
    for (const auto& plan : plans)
    {
        const auto stream = MakeComObject<CDescriptorReadStream>(open(file.Path().c_str(), O_RDONLY), true);
        EXPECT_TRUE(SameBytes(ReadToEnd(stream.Get(), plan), content)) << "first request " << plan.front();
    }
}

TEST(DescriptorStreamsTest, TheEndComesWithTheFirstShortRead)
{
    const CTempFile file(std::string(100, 'x'));
    const auto stream = MakeComObject<CDescriptorReadStream>(open(file.Path().c_str(), O_RDONLY), true);
    const Read exact = ReadOnce(stream.Get(), 100);
    EXPECT_EQ(exact.bytes.size(), 100u);
    EXPECT_FALSE(exact.end);
    const Read after = ReadOnce(stream.Get(), 100);
    EXPECT_EQ(after.bytes.size(), 0u);
    EXPECT_TRUE(after.end);

    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(ReadOnce(stream.Get(), 60).end, false);
    const Read rest = ReadOnce(stream.Get(), 60);
    EXPECT_EQ(rest.bytes.size(), 40u);
    EXPECT_TRUE(rest.end);
}

TEST(DescriptorStreamsTest, PositionsCountTheBytesHandedOutNotThoseReadAhead)
{
    const std::string content = RandomBytes(kReadBuffer + 5000, 2);
    const CTempFile file(content);
    const auto stream = MakeComObject<CDescriptorReadStream>(open(file.Path().c_str(), O_RDONLY), true);
    ASSERT_TRUE(SameBytes(ReadOnce(stream.Get(), 100).bytes, content.substr(0, 100)));

    uint64_t position = 0;
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 100u);
    EXPECT_TRUE(SameBytes(ReadOnce(stream.Get(), 50).bytes, content.substr(100, 50)));
    ASSERT_EQ(stream->Seek(-120, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 30u);
    EXPECT_TRUE(SameBytes(ReadOnce(stream.Get(), 20).bytes, content.substr(30, 20)));
    ASSERT_EQ(stream->Seek(-10, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, content.size() - 10);
    EXPECT_TRUE(SameBytes(ReadOnce(stream.Get(), 20).bytes, content.substr(content.size() - 10)));
    ASSERT_EQ(stream->Seek(7, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_TRUE(SameBytes(ReadToEnd(stream.Get(), {51200}), content.substr(7)));
    EXPECT_EQ(stream->Seek(0, 3, nullptr), E_INVALIDARG);
}

TEST(DescriptorStreamsTest, APipeDeliveringSmallPiecesReadsLikeAFile)
{
    const std::string content = RandomBytes(3 * kReadBuffer + 333, 3);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        std::mt19937 random(4);
        for (size_t at = 0; at < content.size();)
        {
            const size_t piece = std::min<size_t>(content.size() - at, 1 + random() % 9000);
            const ssize_t done = write(ends[1], content.data() + at, piece);
            if (done <= 0)
                break;
            at += static_cast<size_t>(done);
            if (random() % 8 == 0)
                std::this_thread::yield();
        }
        close(ends[1]);
    });
    const auto stream = MakeComObject<CDescriptorReadStream>(ends[0], true);
    // A pipe cannot seek; the bytes already buffered must survive the attempt.
    const Read first = ReadOnce(stream.Get(), 10);
    EXPECT_TRUE(FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr)));
    const std::string rest = ReadToEnd(stream.Get(), {51200, 3, kReadBuffer + 1});
    writer.join();
    EXPECT_TRUE(SameBytes(first.bytes + rest, content));
}

TEST(DescriptorStreamsTest, AReadFailureIsReported)
{
    const int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const auto stream = MakeComObject<CDescriptorReadStream>(fd, true);
    char buffer[16];
    ULONG read = 1;
    BOOL end = TRUE;
    EXPECT_TRUE(FAILED(stream->ReadBytes(buffer, sizeof buffer, &read, &end)));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(end);
}

// The writes of a plan, as the byte sizes of the pieces in turn.
std::string WritePlan(IPrintWriteStream* stream, const std::vector<size_t>& sizes, const std::string& source)
{
    std::string expected;
    size_t at = 0;
    for (const size_t size : sizes)
    {
        ULONG written = 0;
        EXPECT_EQ(stream->WriteBytes(source.data() + at, static_cast<ULONG>(size), &written), S_OK);
        EXPECT_EQ(written, size);
        expected.append(source, at, size);
        at += size;
    }
    return expected;
}

TEST(DescriptorStreamsTest, WritesOfEverySizeComeOutWholeAndInOrder)
{
    const std::string source = RandomBytes(8 * kWriteBuffer, 5);
    const std::vector<std::vector<size_t>> plans = {
        {},
        {0, 1, 0},
        // The page setup rewriting: a few small pieces around each large block.
        {150, 90, 51000, 150, 90, 51000, 140},
        std::vector<size_t>(12, 51200),
        // Small pieces until the buffer is full, and one more.
        std::vector<size_t>(kWriteBuffer / 1000 + 2, 1000),
        {kWriteBuffer, 1, kWriteBuffer + 1, 5, 3 * kWriteBuffer},
        {kWriteBuffer - 10, 10, 1, kWriteBuffer - 1, 2},
        {kWriteBuffer - 10, 11},
        // Blocks of half the buffer or more go out from the caller's memory, smaller ones are
        // gathered.
        {5, kWriteBuffer / 2 - 1, kWriteBuffer / 2, 3, kWriteBuffer / 2 + 1, kWriteBuffer / 2 - 1, 9},
    };
    for (const auto& plan : plans)
    {
        CTempFile file;
        const auto stream =
            MakeComObject<CDescriptorWriteStream>(open(file.Path().c_str(), O_WRONLY | O_TRUNC), true);
        const std::string expected = WritePlan(stream.Get(), plan, source);
        stream->Close();
        EXPECT_TRUE(stream->Healthy());
        EXPECT_TRUE(SameBytes(file.Content(), expected)) << "plan of " << plan.size() << " writes";
        ULONG written = 1;
        EXPECT_TRUE(FAILED(stream->WriteBytes("x", 1, &written)));
        EXPECT_EQ(written, 0u);
    }
}

TEST(DescriptorStreamsTest, WritesTakenInPartsComeOutWholeAndInOrder)
{
    const std::string source = RandomBytes(4 * kWriteBuffer, 9);
    // Small pieces gathered, then large blocks that carry them out; the buffer filled up.
    std::vector<size_t> plan = {10, 3000, 51200, 7, 51200, 8192, 1, kWriteBuffer + 3, kWriteBuffer - 1};
    plan.insert(plan.end(), kWriteBuffer / 700 + 3, 700);
    for (const size_t limit : {size_t{3}, size_t{7}, size_t{2999}, size_t{4096}, size_t{8197}, size_t{51201}})
    {
        CTempFile file;
        const auto stream =
            MakeComObject<CDescriptorWriteStream>(open(file.Path().c_str(), O_WRONLY | O_TRUNC), true);
        g_WriteLimit = limit;
        const std::string expected = WritePlan(stream.Get(), plan, source);
        stream->Close();
        g_WriteLimit = 0;
        EXPECT_TRUE(stream->Healthy());
        EXPECT_TRUE(SameBytes(file.Content(), expected)) << "at most " << limit << " bytes a call";
    }
}

TEST(DescriptorStreamsTest, GatheredBytesGoOutAtCloseOrWhenTheStreamIsReleased)
{
    CTempFile file;
    {
        const auto stream =
            MakeComObject<CDescriptorWriteStream>(open(file.Path().c_str(), O_WRONLY | O_TRUNC), true);
        ULONG written = 0;
        ASSERT_EQ(stream->WriteBytes("abc", 3, &written), S_OK);
        // Small pieces wait in the buffer until there is a reason to send them.
        EXPECT_EQ(file.Content(), "");
    }
    EXPECT_EQ(file.Content(), "abc");

    // A stream that does not own its descriptor sends its bytes at Close and leaves it open.
    const int fd = open(file.Path().c_str(), O_WRONLY | O_APPEND);
    const auto borrowed = MakeComObject<CDescriptorWriteStream>(fd, false);
    ULONG written = 0;
    ASSERT_EQ(borrowed->WriteBytes("def", 3, &written), S_OK);
    borrowed->Close();
    EXPECT_EQ(file.Content(), "abcdef");
    EXPECT_EQ(write(fd, "g", 1), 1);
    close(fd);
    EXPECT_EQ(file.Content(), "abcdefg");

    // A stream that passes writes through sends each one at once.
    const int through = open(file.Path().c_str(), O_WRONLY | O_APPEND);
    const auto passing =
        MakeComObject<CDescriptorWriteStream>(through, true, CDescriptorWriteStream::Gathering::PassThrough);
    for (const std::string piece : {"h", "ij"})
    {
        ASSERT_EQ(passing->WriteBytes(piece.data(), static_cast<ULONG>(piece.size()), &written), S_OK);
        EXPECT_TRUE(file.Content().ends_with(piece)) << file.Content();
    }
    passing->Close();
    EXPECT_EQ(file.Content(), "abcdefghij");
}

TEST(DescriptorStreamsTest, APipeReaderTakingSmallPiecesGetsEverything)
{
    const std::string source = RandomBytes(6 * kWriteBuffer, 6);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char piece[777];
        ssize_t done;
        while ((done = read(ends[0], piece, sizeof piece)) > 0)
            received.append(piece, static_cast<size_t>(done));
        close(ends[0]);
    });
    const auto stream = MakeComObject<CDescriptorWriteStream>(ends[1], true);
    std::vector<size_t> plan;
    std::mt19937 random(7);
    for (size_t total = 0;;)
    {
        const size_t size = random() % 3 ? random() % 300 : random() % 90000;
        if (total + size > source.size())
            break;
        plan.push_back(size);
        total += size;
    }
    const std::string expected = WritePlan(stream.Get(), plan, source);
    stream->Close();
    reader.join();
    EXPECT_TRUE(stream->Healthy());
    EXPECT_TRUE(SameBytes(received, expected));
}

TEST(DescriptorStreamsTest, AFullDeviceFailsTheWriteOrTheClose)
{
    // A write larger than the buffer goes out at once and fails at once, with the system's
    // reason.
    {
        const auto stream = MakeComObject<CDescriptorWriteStream>(open("/dev/full", O_WRONLY), true);
        const std::string block(kWriteBuffer + 1, 'x');
        ULONG written = 1;
        EXPECT_EQ(stream->WriteBytes(block.data(), static_cast<ULONG>(block.size()), &written),
                  HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        EXPECT_EQ(written, 0u);
        EXPECT_FALSE(stream->Healthy());
        EXPECT_TRUE(FAILED(stream->WriteBytes("x", 1, &written)));
    }
    // Small writes are taken; their failure shows at the close.
    {
        const auto stream = MakeComObject<CDescriptorWriteStream>(open("/dev/full", O_WRONLY), true);
        ULONG written = 0;
        EXPECT_EQ(stream->WriteBytes("abc", 3, &written), S_OK);
        EXPECT_TRUE(stream->Healthy());
        stream->Close();
        EXPECT_FALSE(stream->Healthy());
    }
    // Small writes are taken, and the next one that does not fit fails for them.
    {
        const auto stream = MakeComObject<CDescriptorWriteStream>(open("/dev/full", O_WRONLY), true);
        ULONG written = 0;
        EXPECT_EQ(stream->WriteBytes("abc", 3, &written), S_OK);
        const std::string block(kWriteBuffer - 2, 'x');
        EXPECT_TRUE(FAILED(stream->WriteBytes(block.data(), static_cast<ULONG>(block.size()), &written)));
        EXPECT_FALSE(stream->Healthy());
    }
}

// Limits the size of files this process may write, for the life of the object.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_Saved);
        m_SavedSignal = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_Saved;
        lowered.rlim_cur = limit;
        m_Set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Saved);
        signal(SIGXFSZ, m_SavedSignal);
    }
    bool Set() const { return m_Set; }

private:
    rlimit m_Saved{};
    sighandler_t m_SavedSignal;
    bool m_Set = false;
};

TEST(DescriptorStreamsTest, AWriteCutShortAndThenRefusedIsAFailureWithNothingLostBeforeIt)
{
    // The file may grow to `limit` bytes: the call that crosses it goes out in part (inside the
    // gathered bytes, or inside the block sent with them), the next is refused. The write that
    // needed it fails, and everything before the limit is in the file, in order.
    const std::string source = RandomBytes(4 * kWriteBuffer, 8);
    std::vector<size_t> plan = {100, 2000, 51200, 300};
    plan.insert(plan.end(), 8, 51200);
    plan.insert(plan.end(), {7, 51200, 51200});
    for (const size_t limit : {size_t{12345}, kWriteBuffer + 12345})
    {
        CTempFile file;
        const auto stream =
            MakeComObject<CDescriptorWriteStream>(open(file.Path().c_str(), O_WRONLY | O_TRUNC), true);
        bool failed = false;
        size_t accepted = 0;
        {
            const CFileSizeLimit sizeLimit(limit);
            ASSERT_TRUE(sizeLimit.Set());
            for (const size_t size : plan)
            {
                ULONG written = 1;
                if (FAILED(stream->WriteBytes(source.data() + accepted, static_cast<ULONG>(size), &written)))
                {
                    EXPECT_EQ(written, 0u);
                    failed = true;
                    break;
                }
                accepted += size;
            }
            stream->Close();
        }
        EXPECT_TRUE(failed) << limit;
        EXPECT_FALSE(stream->Healthy());
        EXPECT_TRUE(SameBytes(file.Content(), source.substr(0, limit))) << limit;
        EXPECT_LT(accepted, limit + kWriteBuffer);
        ULONG written = 1;
        EXPECT_TRUE(FAILED(stream->WriteBytes("x", 1, &written)));
    }
}

} // namespace
