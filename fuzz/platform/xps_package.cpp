// The XPS package reader on arbitrary archive bytes. A package either opens or is refused with
// a reason. An opened one gives each part's bytes, never more than the part's stated size,
// takes a rewritten page, and is written again with the same entries in the same order.
#include "XpsPackage.h"
#include "ZipArchive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int MemoryFile(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("package", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    return fd;
}

std::vector<std::string> EntryNames(int fd)
{
    std::string error;
    const auto archive = CZipInput::Open(fd, error);
    std::vector<std::string> names;
    if (!archive)
        return names;
    for (const CZipInput::Entry& entry : archive->Entries())
        names.push_back(entry.name);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    std::string error;
    const auto package = CXpsPackage::Open(MemoryFile(data, size), "/tmp", error);
    if (!package)
    {
        if (error.empty())
            std::abort();
        return 0;
    }

    // What a zip bomb may unpack to is read only this far.
    uint64_t budget = 16u << 20;
    std::vector<char> buffer(65536);
    CComRef<IFixedPage> firstPage;
    for (const auto& part : package->Parts())
    {
        CComRef<IPartBase> base;
        if (FAILED(part->QueryInterface(IPartBase::kIid, base.PutVoid())))
            continue;
        if (!firstPage)
            part->QueryInterface(IFixedPage::kIid, firstPage.PutVoid());
        CComRef<IPrintReadStream> stream;
        uint64_t stated = 0;
        if (FAILED(base->GetStream(stream.Put())) || FAILED(stream->Seek(0, STREAM_SEEK_END, &stated)) ||
            FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr)))
            std::abort();
        uint64_t total = 0;
        for (BOOL end = FALSE; !end && budget;)
        {
            ULONG read = 0;
            if (FAILED(stream->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &end)))
                break;
            total += read;
            budget -= std::min<uint64_t>(budget, read);
            if (total > stated || read > buffer.size())
                std::abort();
        }
    }

    if (firstPage)
    {
        CComRef<IPrintWriteStream> rewrite;
        ULONG written = 0;
        if (FAILED(firstPage->GetWriteStream(rewrite.Put())) || FAILED(rewrite->WriteBytes("<FixedPage/>", 12, &written)))
            std::abort();
        rewrite->Close();
    }
    const int out = memfd_create("written", MFD_CLOEXEC);
    if (!package->Write(out, error))
    {
        close(out);
        if (error.empty())
            std::abort();
        return 0;
    }
    std::vector<std::string> inputNames = EntryNames(MemoryFile(data, size));
    if (lseek(out, 0, SEEK_SET) != 0 || EntryNames(out) != inputNames)
        std::abort();
    return 0;
}
