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
// The second form's operators: the page size, the page's clip and its matrix.
constexpr std::string_view kSetPageSize = "cairo_set_page_size";
constexpr std::string_view kRectClip = "rectclip";
constexpr std::string_view kConcatMatrix = "cm";
// The second form places the page right after its setup; a matrix farther away belongs to the
// page's content.
constexpr size_t kMaxPlacementText = 1024;

// Number lists longer than this are not page sizes or matrices.
constexpr size_t kMaxNumbersText = 500;

constexpr std::string_view kNumberStart = "-.1234567890";
constexpr std::string_view kNumberRun = " -.1234567890";

bool IsListSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Operands are plain numbers between blanks, each read whole.
bool ParseOperands(std::string_view text, size_t count, std::vector<double>& numbers)
{
    numbers.clear();
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t end = i;
        while (end < text.size() && text[end] != ' ')
            ++end;
        if (end == i)
            break;
        double value = 0;
        const auto result = std::from_chars(text.data() + i, text.data() + end, value);
        if (result.ec != std::errc() || result.ptr != text.data() + end || !std::isfinite(value) ||
            numbers.size() == count)
            return false;
        numbers.push_back(value);
        i = end;
    }
    return numbers.size() == count;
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
    m_SectionsRewritten = 0;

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
    if (section.m_IsProcedureForm)
        return FindPlacement(section);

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
    if (custom == Search::NotFound)
    {
        const Search procedure = FindOperator(kSetPageSize, section.m_Begin, section.m_End, keyword);
        if (procedure == Search::Found)
        {
            section.m_IsProcedureForm = true;
            OperandsBefore(keyword, section.m_Begin, 2, section.m_PageSize, section.m_PageSizeOpen,
                           section.m_PageSizeClose);
        }
        return procedure;
    }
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

CPostScriptPageSetup::Search CPostScriptPageSetup::FindPlacement(Section& section) const
{
    const size_t from = section.m_End + kEndPageSetup.size();
    size_t reach = from + kMaxPlacementText;
    // Nor does a matrix of the next page count.
    size_t next = 0;
    if (Find(kBeginPageSetup, from, std::min(reach, m_Filled), next) == Search::Found)
        reach = next;
    size_t matrix = 0;
    const Search found = FindOperator(kConcatMatrix, from, reach, matrix);
    if (found == Search::Incomplete || (found == Search::NotFound && m_Filled < reach))
        return Search::Incomplete;
    // Without a usable matrix the section ends where the search for it did, and passes as it is.
    if (found == Search::NotFound)
    {
        section.m_MatrixClose = from;
        return Search::Found;
    }
    section.m_MatrixClose = matrix;
    if (!OperandsBefore(matrix, from, 6, section.m_Matrix, section.m_MatrixOpen, section.m_MatrixClose))
        return Search::Found;
    size_t clip = 0;
    if (FindOperator(kRectClip, from, matrix, clip) == Search::Found)
    {
        section.m_HasClip = true;
        OperandsBefore(clip, from, 4, section.m_Clip, section.m_ClipOpen, section.m_ClipClose);
    }
    return Search::Found;
}

CPostScriptPageSetup::Search CPostScriptPageSetup::FindOperator(std::string_view name, size_t from, size_t limit,
                                                                size_t& at) const
{
    // The search reads past the limit far enough to see a name that starts before it whole.
    const size_t end = std::min(m_Filled, limit + name.size());
    while (true)
    {
        const Search found = Find(name, from, end, at);
        if (found == Search::Incomplete)
            return end == m_Filled && at < limit ? Search::Incomplete : Search::NotFound;
        if (found == Search::NotFound || at >= limit)
            return Search::NotFound;
        const size_t after = at + name.size();
        if (after == m_Filled)
            return Search::Incomplete;
        if (IsWhiteSpace(m_Window[after]) && at > 0 && IsWhiteSpace(m_Window[at - 1]))
            return Search::Found;
        from = at + 1;
    }
}

bool CPostScriptPageSetup::OperandsBefore(size_t at, size_t floor, size_t count, std::vector<double>& numbers,
                                          size_t& open, size_t& close) const
{
    size_t end = at;
    while (end > floor && (m_Window[end - 1] == ' ' || m_Window[end - 1] == '\t'))
        --end;
    size_t start = end;
    while (start > floor && end - start <= kMaxNumbersText && kNumberRun.find(m_Window[start - 1]) != std::string_view::npos)
        --start;
    while (start < end && m_Window[start] == ' ')
        ++start;
    // The numbers start a word of their own, and no byte of the section may stand for the
    // delimiter before them.
    if (start == floor || end - start > kMaxNumbersText || !IsWhiteSpace(m_Window[start - 1]) ||
        !ParseOperands(std::string_view(m_Window + start, end - start), count, numbers))
    {
        numbers.clear();
        return false;
    }
    open = start - 1;
    close = end;
    return true;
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
    if (section.m_IsProcedureForm)
        return WriteProcedureSection(from, section);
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
    ++m_SectionsRewritten;

    // The new numbers and the few bytes between them go out in one write.
    m_Rewritten.clear();
    AppendNumbers(m_Rewritten, pageSize);
    m_Rewritten.append(m_Window + section.m_PageSizeClose, section.m_MatrixOpen + 1 - section.m_PageSizeClose);
    AppendNumbers(m_Rewritten, matrix);
    return Write(from, section.m_PageSizeOpen + 1) && WriteText(m_Rewritten);
}

bool CPostScriptPageSetup::WriteProcedureSection(size_t from, Section& section)
{
    if (section.m_PageSize.size() != 2 || section.m_Matrix.size() != 6 ||
        (section.m_HasClip && section.m_Clip.size() != 4))
        return Write(from, section.m_MatrixClose);

    // These pages are drawn in the document's own axes, whatever their orientation.
    const double horizontal = PointsOf(m_Margin1);
    const double vertical = PointsOf(m_Margin0);
    section.m_PageSize[0] += 2 * horizontal;
    section.m_PageSize[1] += 2 * vertical;
    // The clip is in device space like the matrix's translation: both move with the content.
    if (section.m_HasClip)
    {
        section.m_Clip[0] += horizontal;
        section.m_Clip[1] += vertical;
    }
    section.m_Matrix[4] += horizontal;
    section.m_Matrix[5] += vertical;
    ++m_SectionsRewritten;

    // Operands take the place of the old ones, without the list's leading blank.
    const auto appendOperands = [this](const std::vector<double>& numbers)
    {
        const size_t at = m_Rewritten.size();
        AppendNumbers(m_Rewritten, numbers);
        m_Rewritten.erase(at, 1);
    };
    m_Rewritten.clear();
    appendOperands(section.m_PageSize);
    size_t next = section.m_PageSizeClose;
    if (section.m_HasClip)
    {
        m_Rewritten.append(m_Window + next, section.m_ClipOpen + 1 - next);
        appendOperands(section.m_Clip);
        next = section.m_ClipClose;
    }
    m_Rewritten.append(m_Window + next, section.m_MatrixOpen + 1 - next);
    appendOperands(section.m_Matrix);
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
