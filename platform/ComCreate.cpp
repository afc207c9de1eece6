/*
 * Creates objects by class id after checking the out pointer, the thread's apartment and
 * aggregation, and passes the XML reader class to the expat-based factory.
 */
#include "ComCreate.h"

#include "ComApartment.h"
#include "ExpatSaxReader.h"
#include "SaxReader.h"

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, uint32_t context, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsComInitialized())
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (classId == CLSID_SAXXMLReader60 && (context & CLSCTX_ALL))
        return CreateExpatSaxReader(riid, out);
    return REGDB_E_CLASSNOTREG;
}
