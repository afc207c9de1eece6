// One print queue of the queue store, as a text file of lines "key=value" (UTF-8):
//
//   driver=<driver name>
//   port=<port name>
//   port.host=<host address of the port's printer, empty for a port without one>
//   comment=<queue comment>
//   data.<value name>=REG_SZ:<text>
//   data.<value name>=REG_EXPAND_SZ:<text>
//   data.<value name>=REG_DWORD:<decimal number 0..4294967295>
//
// The data lines are the queue's printer data values under "PrinterDriverData". In names and
// texts a backslash starts an escape: "\\" backslash, "\n" line feed, "\r" carriage return,
// "\t" tab, "\xHH" any other byte; a value name writes "=" as "\x3D". Lines may end in CR LF.
//
// Every line is kept as it stands: blank lines, "#" comments, keys of other programs and lines
// this reader cannot take (bad escapes, bad numbers, text that is not UTF-8) are written back
// unchanged and otherwise ignored. When a key occurs more than once, its first readable line
// counts. Changing a value rewrites only that value's line (or appends one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file above this size is not a queue file: readers refuse it, and writers never make one.
constexpr size_t kMaxQueueFileBytes = 1 << 20;

struct CPrinterDataValue
{
    uint32_t type = 0;     // REG_SZ, REG_EXPAND_SZ or REG_DWORD
    std::u16string text;   // the two text types
    uint32_t number = 0;   // REG_DWORD

    bool operator==(const CPrinterDataValue&) const = default;
};

class CQueueFile
{
public:
    // Queue fields.
    static constexpr std::string_view kDriver = "driver";
    static constexpr std::string_view kPort = "port";
    static constexpr std::string_view kPortHost = "port.host";
    static constexpr std::string_view kComment = "comment";

    // Takes any bytes; never fails (see above for what is kept and what is read).
    static CQueueFile Parse(std::string_view text);
    // The file text: every kept line, changed ones in their new form.
    std::string Format() const;

    // Empty when the field is absent.
    std::u16string Field(std::string_view key) const;
    // False when the text cannot be stored (an unpaired surrogate).
    bool SetField(std::string_view key, std::u16string_view value);

    std::optional<CPrinterDataValue> Value(std::u16string_view name) const;
    // Only the three value types; false for another type, an empty name or text that
    // cannot be stored.
    bool SetValue(std::u16string_view name, const CPrinterDataValue& value);
    // Every readable value name, in file order.
    std::vector<std::u16string> ValueNames() const;

private:
    struct Line
    {
        std::string raw;                     // as in the file, without its line end
        std::string_view ending;             // "\n", "\r\n" or "" (last line): a literal
        bool readable = false;               // a recognised key with a readable value
        std::string key;                     // field key, or "data." + UTF-8 value name
        std::u16string text;                 // field text
        std::optional<CPrinterDataValue> value;  // data value
    };

    static Line ReadLine(std::string raw, std::string_view ending);
    const Line* Find(std::string_view key) const;
    Line* Find(std::string_view key);

    std::vector<Line> m_Lines;
};

// The queue store's file name of a queue: its UTF-8 name with every byte outside letters,
// digits, " ", "_", "-" and "." (and a leading ".") written as "%HH", then ".queue".
// Empty for a name that is empty, not valid UTF-16 or too long for a file name.
std::string QueueFileName(std::u16string_view queueName);
// The queue name of a file name made by QueueFileName; nullopt for any other file name.
std::optional<std::u16string> QueueNameOfFile(std::string_view fileName);

// Strict UTF-8 ↔ UTF-16 for the file's texts: false on any ill-formed input.
bool DecodeUtf8(std::string_view bytes, std::u16string& text);
bool EncodeUtf8(std::u16string_view text, std::string& bytes);
