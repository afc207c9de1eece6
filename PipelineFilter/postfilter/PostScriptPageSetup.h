// Rewriting of the PostScript page setup for the margin method that expands the page: while
// the job's PostScript is copied to the output, each page's setup section gets a page size
// grown by twice the margins and a transformation matrix shifted by the margins. All other
// bytes pass through unchanged.
//
// Sections come in two forms. In the first, a section runs from "%%BeginPageSetup" through the
// "]" of the first bracketed array after "%%EndPageSetup" (the page's matrix); its page size is
// the array after "*PageSize", or the numbers after "*CustomPageSize". In the second, which
// cairo writes, the page size is the two operands of "cairo_set_page_size" inside the section
// and the page is placed by the first "cm" after "%%EndPageSetup", often after a "rectclip" of
// the page's extent in device space; the section runs through that matrix, and its clip moves
// with the content, so that nothing is cut where the old page ended. Such pages are not turned:
// their width is always the document's width.
//
// The stream is handled in a window of 51,200 bytes: a section must fit in one window to be
// rewritten. A section that cannot be completed (too long for the window, or cut off by the end
// of the input) and a section without a usable page size or matrix pass through unchanged; the
// output always holds the whole input.
//
// The window slides over a buffer of several windows: the input is read in pieces of a
// quarter megabyte, and bytes that pass unchanged go to the output in pieces as large, straight
// from the buffer. Which sections are rewritten depends only on the bytes, never on how the
// input stream cuts them into reads.
#pragma once

#include "PrintPipeline.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CPostScriptPageSetup
{
public:
    static constexpr size_t kWindowSize = 51200;

    // Margins are elements 0 and 1 of MarginSize, in micrometres. The running flag is the
    // post-filter's: once it is clear, nothing more is read or written.
    CPostScriptPageSetup(int32_t margin0, int32_t margin1, const std::atomic<bool>& running);

    // Copies the input from its start to the output. Returns when the input is exhausted, the
    // running flag is cleared, or a read or write fails (false for the last two).
    bool Run(IPrintReadStream* input, IPrintWriteStream* output);
    // Sections the last run rewrote: none means the PostScript had no page setup of a known
    // form, and the pages went out at their old size.
    size_t SectionsRewritten() const { return m_SectionsRewritten; }

    // " %.6f" for each number, without trailing zeros and then without a trailing point,
    // whatever the process locale.
    static std::string FormatNumbers(const std::vector<double>& numbers);
    // Pieces between blanks and commas that read as finite decimal numbers.
    static std::vector<double> ParseNumbers(std::string_view text);

private:
    enum class Search
    {
        Found,
        NotFound,
        // The bytes at the limit begin the marker: more data may complete it.
        Incomplete
    };

    struct Section
    {
        size_t m_Begin = 0;       // "%%BeginPageSetup"
        size_t m_End = 0;         // "%%EndPageSetup"
        bool m_IsPortrait = true;
        bool m_IsCustomSize = false;
        // The second form: the page size and the matrix are operands of procedures.
        bool m_IsProcedureForm = false;
        std::vector<double> m_PageSize;
        size_t m_PageSizeOpen = 0;  // "[" or the byte before the numbers
        size_t m_PageSizeClose = 0; // "]" or the byte after the numbers
        std::vector<double> m_Matrix;
        size_t m_MatrixOpen = 0;
        size_t m_MatrixClose = 0;
        // The second form's clip before the matrix, when there is one: x, y, width, height.
        bool m_HasClip = false;
        std::vector<double> m_Clip;
        size_t m_ClipOpen = 0;
        size_t m_ClipClose = 0;
    };

    Search Find(std::string_view marker, size_t from, size_t limit, size_t& at) const;
    Search FindSection(size_t from, Section& section) const;
    // The page size numbers between the section's start and end.
    Search FindPageSize(Section& section) const;
    // The second form's clip and matrix after the section's end.
    Search FindPlacement(Section& section) const;
    // The operator `name` as a word of its own from `from` on, up to `limit`.
    Search FindOperator(std::string_view name, size_t from, size_t limit, size_t& at) const;
    // The numbers right before the operator at `at` and not before `floor`: false unless there
    // are exactly `count` of them.
    bool OperandsBefore(size_t at, size_t floor, size_t count, std::vector<double>& numbers, size_t& open,
                        size_t& close) const;
    // Scans the window, writing everything up to the section it ends in, if any, whose bytes
    // are then held: `held` counts them. At the end of the input nothing is held.
    bool ScanWindow(bool endOfInput, size_t& held);
    // Reads on after the `kept` bytes at `from` in the buffer, which move to its start, until it
    // holds a whole window or the input ends. A failed read ends the input where it stands, so
    // what was read before it still goes out. False when gathered bytes could not be written.
    bool Refill(size_t from, size_t kept, bool& endOfInput);

    // Window bytes from `from` up to `to` for the output: consecutive ranges are gathered and
    // handed over in one write.
    bool Write(size_t from, size_t to);
    bool WriteText(const std::string& text);
    // Hands the gathered range to the output.
    bool Flush();
    // Writes the window from `from` through the section, rewritten when its numbers allow
    // (the section's number lists become the new ones).
    bool WriteSection(size_t from, Section& section);
    bool WriteProcedureSection(size_t from, Section& section);
    static void AppendNumbers(std::string& text, const std::vector<double>& numbers);

    int32_t m_Margin0;
    int32_t m_Margin1;
    const std::atomic<bool>& m_Running;
    IPrintReadStream* m_Input = nullptr;
    IPrintWriteStream* m_Output = nullptr;
    // The input is asked for at least this much at a time.
    static constexpr size_t kReadSize = 256 * 1024;
    // Room for the bytes kept from the last window and a read. Zero-filled at the start of each
    // run. Aligned to a page: the system copies into it and out of it much faster than when it
    // starts part-way into a cache line.
    static constexpr size_t kBufferSize = kWindowSize + kReadSize;
    static constexpr std::align_val_t kBufferAlignment{4096};
    struct CBufferDelete
    {
        void operator()(char* bytes) const { operator delete[](bytes, kBufferAlignment); }
    };
    std::unique_ptr<char[], CBufferDelete> m_Buffer;
    size_t m_BufferFilled = 0;
    // The window: m_Filled bytes of the buffer from m_Window on.
    const char* m_Window = nullptr;
    size_t m_Filled = 0;
    // Buffer positions of the bytes written and not yet handed to the output.
    size_t m_GatheredFrom = 0;
    size_t m_GatheredTo = 0;
    bool m_ReadFailed = false;
    // The text of the last rewritten section.
    std::string m_Rewritten;
    size_t m_SectionsRewritten = 0;
};
