// An XPS package on the host's side. Opening reads the package's structure the way its
// relationships tell it: the fixed document sequence that the package's relationships name,
// the documents the sequence refers to, their pages, and the print ticket of each of these
// parts. The pipeline then gets the parts in document order, each read from the archive only
// when asked; a page's new markup goes to a spool file, not to memory. Written out, the package
// keeps every entry (in its order, or with the pages last for a renderer), with the same stored
// bytes (nothing unpacked and packed again) except for the pages whose markup was replaced.
//
// Bad packages are refused with a reason: no zip archive, an inconsistent one, two entries of
// one part name (part names are case-insensitive), an entry name that is no part name (such as
// one with ".." in it), a reference that leaves the package or names a missing part, structure
// parts that are not well-formed, have a document type declaration or are larger than
// kMaxStructurePartBytes, more than one fixed document sequence, a document or page named more
// than once, more than kMaxPages pages.
#pragma once

#include "XpsPartStore.h"
#include "ZipArchive.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// The order of the entries of a package as it is written.
enum class CXpsEntryOrder
{
    // As in the package read.
    AsRead,
    // For a renderer that finds each part it opens by reading the archive's entries from the
    // start, as libgxps does, and opens the fonts and images a page draws from for every page:
    // first the entries that are no page (the structure and the resources the pages share), then
    // the pages in document order, then what belongs to a single page (its relationships and
    // print ticket). Otherwise every page and image of a long document is found behind all pages.
    PagesLast,
};

class CXpsPackage
{
public:
    // The most bytes of a relationships part, the sequence or a document that are read.
    static constexpr uint64_t kMaxStructurePartBytes = 16u << 20;
    // The most pages of a package.
    static constexpr size_t kMaxPages = 100000;

    // Takes over fd (the package, opened for reading); rewritten pages are kept in an unnamed
    // file in spoolFolder until the package is written. nullptr with the reason in error;
    // noDocument, when given, tells whether that is because the archive names no fixed document
    // sequence (a zip archive, but no XPS document).
    static std::unique_ptr<CXpsPackage> Open(int fd, const std::string& spoolFolder, std::string& error,
                                             bool* noDocument = nullptr);
    ~CXpsPackage();
    CXpsPackage(const CXpsPackage&) = delete;
    CXpsPackage& operator=(const CXpsPackage&) = delete;

    // The parts in document order: the document, the sequence, and each fixed document
    // followed by its pages. jobTicket, when given, is the sequence's print ticket in place of
    // the package's own.
    std::vector<CComRef<IUnknown>> Parts(IPartPrintTicket* jobTicket = nullptr) const;
    // The sequence's own print ticket, the job's, read no further than kMaxStructurePartBytes;
    // empty when the package has none. False with the reason when it cannot be read.
    bool JobTicket(std::string& ticket, std::string& error) const;
    size_t DocumentCount() const;
    size_t PageCount() const;

    // The part names of the pages whose markup was replaced, in document order.
    std::vector<std::string> ReplacedPages() const;

    // The archive entries of the pages, by their index in the package read.
    std::set<size_t> PageEntries() const;

    // Writes the package to fd (a seekable file), the replaced pages packed as asked and the
    // entries in the order asked; false with the reason when that fails.
    bool Write(int fd, std::string& error, CZipPacking pages = CZipPacking::Deflated,
               CXpsEntryOrder order = CXpsEntryOrder::AsRead);

private:
    struct CState;
    explicit CXpsPackage(std::unique_ptr<CState> state);
    std::unique_ptr<CState> m_State;
};
