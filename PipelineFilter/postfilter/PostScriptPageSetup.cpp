#include "postfilter/PostScriptPageSetup.h"

#include "postfilter/MarkerSearch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::string_view kBeginPageSetup = "%%BeginPageSetup";
constexpr std::string_view kEndPageSetup = "%%EndPageSetup";
constexpr std::string_view kPageSize = "*PageSize";
constexpr std::string_view kCustomPageSize = "*CustomPageSize";
constexpr std::string_view kPageOrientation = "*PageOrientation";

// Number lists longer than this are not page sizes or matrices.
constexpr size_t kMaxNumbersText = 500;

constexpr std::string_view kNumberStart = "-.1234567890";
constexpr std::string_view kNumberRun = " -.1234567890";

bool IsListSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

double PointsOf(int32_t micrometres)
{
    return static_cast<double>(micrometres) * 72.0 / 25400.0;
}

} // namespace

CPostScriptPageSetup::CPostScriptPageSetup(int32_t margin0, int32_t margin1, const std::atomic<bool>& running)
    : m_Margin0(margin0), m_Margin1(margin1), m_Running(running)
{
}

bool CPostScriptPageSetup::Run(IPrintReadStream* input, IPrintWriteStream* output)
{
    if (!input || !output)
        return false;
    m_Input = input;
    m_Output = output;
    m_Buffer.reset(new (kBufferAlignment) char[kBufferSize]());
    m_BufferFilled = 0;
    m_GatheredFrom = m_GatheredTo = 0;
    m_ReadFailed = false;

    // A stream that cannot seek (a pipe) is read from where it stands.
    m_Input->Seek(0, STREAM_SEEK_SET, nullptr);

    // Where the next window starts in the buffer.
    size_t next = 0;
    bool endOfInput = false;
    while (true)
    {
        if (!m_Running.load())
        {
            Flush();
            return false;
        }
        if (m_BufferFilled - next < kWindowSize && !endOfInput)
        {
            if (!Refill(next, m_BufferFilled - next, endOfInput))
                return false;
            next = 0;
        }
        m_Window = m_Buffer.get() + next;
        m_Filled = std::min(kWindowSize, m_BufferFilled - next);
        // Only the window that reaches the end of the input sees it.
        const bool lastWindow = endOfInput && next + m_Filled == m_BufferFilled;
        size_t held = 0;
        if (!ScanWindow(lastWindow, held))
            return false;
        if (lastWindow)
            return Flush() && !m_ReadFailed;
        next += m_Filled - held;
    }
}

bool CPostScriptPageSetup::Refill(size_t from, size_t kept, bool& endOfInput)
{
    // Bytes gathered for the output may lie where the kept bytes move to.
    if (!Flush())
        return false;
    std::memmove(m_Buffer.get(), m_Buffer.get() + from, kept);
    m_BufferFilled = kept;
    while (m_BufferFilled < kWindowSize && !endOfInput)
    {
        const auto room = static_cast<ULONG>(kBufferSize - m_BufferFilled);
        ULONG read = 0;
        BOOL endOfFile = FALSE;
        const HRESULT result = m_Input->ReadBytes(m_Buffer.get() + m_BufferFilled, room, &read, &endOfFile);
        if (FAILED(result) || read > room)
        {
            // The input ends here: what was read before the failure still goes out.
            m_ReadFailed = true;
            endOfInput = true;
            break;
        }
        m_BufferFilled += read;
        endOfInput = endOfFile || read == 0;
    }
    return true;
}

bool CPostScriptPageSetup::ScanWindow(bool endOfInput, size_t& held)
{
    held = 0;
    size_t scan = 0;
    while (true)
    {
        Section section;
        const Search found = FindSection(scan, section);
        if (found == Search::Found)
        {
            if (!WriteSection(scan, section))
                return false;
            scan = section.m_MatrixClose;
            continue;
        }
        // Also a section the input ended in goes out as it is.
        if (found == Search::NotFound || endOfInput)
            return Write(scan, m_Filled);
        if (section.m_Begin == 0 && m_Filled == kWindowSize)
        {
            // The section does not fit the window: it passes unchanged, and the search goes
            // on after its first marker.
            const size_t past = kBeginPageSetup.size();
            if (!Write(scan, past))
                return false;
            scan = past;
            continue;
        }
        // Held for the next window, which starts with it.
        held = m_Filled - section.m_Begin;
        return Write(scan, section.m_Begin);
    }
}

CPostScriptPageSetup::Search CPostScriptPageSetup::Find(std::string_view marker, size_t from, size_t limit,
                                                        size_t& at) const
{
    if (from >= limit)
        return Search::NotFound;
    const std::string_view range(m_Window + from, limit - from);
    const size_t found = FindMarker(range, marker);
    if (found != std::string_view::npos)
    {
        at = from + found;
        return Search::Found;
    }
    // A beginning of the marker that reaches the limit.
    const size_t tail = std::min(range.size(), marker.size() - 1);
    for (size_t start = range.size() - tail; start < range.size(); ++start)
        if (marker.starts_with(range.substr(start)))
        {
            at = from + start;
            return Search::Incomplete;
        }
    return Search::NotFound;
}

CPostScriptPageSetup::Search CPostScriptPageSetup::FindSection(size_t from, Section& section) const
{
    const Search begin = Find(kBeginPageSetup, from, m_Filled, section.m_Begin);
    if (begin != Search::Found)
        return begin;
    if (Find(kEndPageSetup, section.m_Begin + kBeginPageSetup.size(), m_Filled, section.m_End) != Search::Found)
        return Search::Incomplete;
    if (FindPageSize(section) == Search::Incomplete)
        return Search::Incomplete;

    size_t orientation = 0;
    if (Find(kPageOrientation, section.m_Begin, section.m_End, orientation) == Search::Found)
    {
        std::string rest(m_Window + orientation, section.m_End - orientation);
        std::transform(rest.begin(), rest.end(), rest.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        section.m_IsPortrait = rest.find("landscape") == std::string::npos;
    }

    if (Find("[", section.m_End, m_Filled, section.m_MatrixOpen) != Search::Found ||
        Find("]", section.m_MatrixOpen + 1, m_Filled, section.m_MatrixClose) != Search::Found ||
        section.m_MatrixClose - section.m_MatrixOpen - 1 > kMaxNumbersText)
        return Search::Incomplete;
    section.m_Matrix = ParseNumbers(std::string_view(m_Window + section.m_MatrixOpen + 1,
                                                     section.m_MatrixClose - section.m_MatrixOpen - 1));
    return Search::Found;
}

CPostScriptPageSetup::Search CPostScriptPageSetup::FindPageSize(Section& section) const
{
    size_t keyword = 0;
    const Search pageSize = Find(kPageSize, section.m_Begin, section.m_End, keyword);
    if (pageSize == Search::Incomplete)
        return pageSize;
    if (pageSize == Search::Found)
    {
        const size_t from = keyword + kPageSize.size();
        if (Find("[", from, section.m_End, section.m_PageSizeOpen) == Search::Found &&
            Find("]", section.m_PageSizeOpen + 1, section.m_End, section.m_PageSizeClose) == Search::Found &&
            section.m_PageSizeClose - section.m_PageSizeOpen - 1 <= kMaxNumbersText)
            section.m_PageSize = ParseNumbers(std::string_view(m_Window + section.m_PageSizeOpen + 1,
                                                               section.m_PageSizeClose - section.m_PageSizeOpen - 1));
        return Search::Found;
    }

    const Search custom = Find(kCustomPageSize, section.m_Begin, section.m_End, keyword);
    if (custom != Search::Found)
        return custom;
    section.m_IsCustomSize = true;
    const std::string_view area(m_Window, section.m_End);
    const size_t runStart = area.find_first_of(kNumberStart, keyword + kCustomPageSize.size());
    if (runStart == std::string_view::npos)
        return Search::Found;
    size_t runEnd = area.find_first_not_of(kNumberRun, runStart);
    if (runEnd == std::string_view::npos)
        runEnd = area.size();
    while (area[runEnd - 1] == ' ')
        --runEnd;
    section.m_PageSizeOpen = runStart - 1;
    section.m_PageSizeClose = runEnd;
    section.m_PageSize = ParseNumbers(area.substr(runStart, runEnd - runStart));
    return Search::Found;
}

bool CPostScriptPageSetup::Write(size_t from, size_t to)
{
    if (to <= from)
        return true;
    const auto start = static_cast<size_t>(m_Window - m_Buffer.get()) + from;
    if (start != m_GatheredTo)
    {
        if (!Flush())
            return false;
        m_GatheredFrom = start;
    }
    m_GatheredTo = start + (to - from);
    return true;
}

bool CPostScriptPageSetup::WriteText(const std::string& text)
{
    if (!Flush())
        return false;
    const auto count = static_cast<ULONG>(text.size());
    ULONG written = 0;
    const HRESULT result = m_Output->WriteBytes(text.data(), count, &written);
    return SUCCEEDED(result) && written == count;
}

bool CPostScriptPageSetup::Flush()
{
    const auto count = static_cast<ULONG>(m_GatheredTo - m_GatheredFrom);
    const char* bytes = m_Buffer.get() + m_GatheredFrom;
    m_GatheredFrom = m_GatheredTo;
    if (count == 0)
        return true;
    ULONG written = 0;
    const HRESULT result = m_Output->WriteBytes(bytes, count, &written);
    return SUCCEEDED(result) && written == count;
}

bool CPostScriptPageSetup::WriteSection(size_t from, Section& section)
{
    if (section.m_PageSize.size() < 2 || section.m_Matrix.size() < 6)
        return Write(from, section.m_MatrixClose);

    // On a landscape page the first margin runs across the page.
    const double horizontal = PointsOf(section.m_IsPortrait ? m_Margin1 : m_Margin0);
    const double vertical = PointsOf(section.m_IsPortrait ? m_Margin0 : m_Margin1);

    std::vector<double>& pageSize = section.m_PageSize;
    pageSize[0] += 2 * horizontal;
    pageSize[1] += 2 * vertical;
    // For a matrix that flips the y axis around the page height this keeps the content at the
    // same distance from the new page's top and bottom edges.
    std::vector<double>& matrix = section.m_Matrix;
    matrix[4] = horizontal;
    matrix[5] += vertical;

    // The new numbers and the few bytes between them go out in one write.
    m_Rewritten.clear();
    AppendNumbers(m_Rewritten, pageSize);
    m_Rewritten.append(m_Window + section.m_PageSizeClose, section.m_MatrixOpen + 1 - section.m_PageSizeClose);
    AppendNumbers(m_Rewritten, matrix);
    return Write(from, section.m_PageSizeOpen + 1) && WriteText(m_Rewritten);
}

std::string CPostScriptPageSetup::FormatNumbers(const std::vector<double>& numbers)
{
    std::string text;
    AppendNumbers(text, numbers);
    return text;
}

void CPostScriptPageSetup::AppendNumbers(std::string& text, const std::vector<double>& numbers)
{
    for (const double number : numbers)
    {
        // Room for the largest double written out in full.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 6);
        std::string_view digits(buffer, static_cast<size_t>(result.ptr - buffer));
        if (digits.find('.') != std::string_view::npos)
        {
            while (digits.ends_with('0'))
                digits.remove_suffix(1);
            if (digits.ends_with('.'))
                digits.remove_suffix(1);
        }
        text += ' ';
        text += digits;
    }
}

std::vector<double> CPostScriptPageSetup::ParseNumbers(std::string_view text)
{
    std::vector<double> numbers;
    // Page sizes and matrices hold up to six numbers.
    numbers.reserve(6);
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && IsListSeparator(text[i]))
            ++i;
        size_t end = i;
        while (end < text.size() && !IsListSeparator(text[end]))
            ++end;
        std::string_view piece = text.substr(i, end - i);
        i = end;
        if (piece.starts_with('+'))
            piece.remove_prefix(1);
        double value = 0;
        const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (result.ec == std::errc() && std::isfinite(value))
            numbers.push_back(value);
    }
    return numbers;
}
