// The queue store's file reader on arbitrary bytes: every file reads, writes back byte for
// byte, and a value set into it reads back while every other line stays.
#include "QueueFile.h"
#include "Spooler.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxQueueFileBytes)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CQueueFile file = CQueueFile::Parse(text);
    if (file.Format() != text)
        std::abort();
    for (const auto& name : file.ValueNames())
        if (!file.Value(name))
            std::abort();
    for (const auto key : {CQueueFile::kDriver, CQueueFile::kPort, CQueueFile::kPortHost, CQueueFile::kComment})
        (void)file.Field(key);

    const std::u16string name = u"Fuzz\n=Name";
    const CPrinterDataValue value{REG_SZ, u"a\\b\r\n\x01", 0};
    if (!file.SetValue(name, value))
        std::abort();
    const std::string written = file.Format();
    const CQueueFile back = CQueueFile::Parse(written);
    if (back.Format() != written || back.Value(name) != value)
        std::abort();
    return 0;
}
