/* A host written in C drives a filter of the shipped library through the operation table
 * alone: identifiers passed as pointers to 16-byte values, IUnknown's three operations
 * first, then InitializeFilter, ShutdownOperation and StartOperation. Returns 0 when every
 * answer is the expected one, else the number of the first step that was not. */
#include <dlfcn.h>
#include <stdint.h>
#include <stddef.h>

typedef int32_t HRESULT;
typedef struct
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

typedef struct Filter Filter;
typedef struct
{
    HRESULT (*QueryInterface)(Filter* self, const GUID* riid, void** out);
    uint32_t (*AddRef)(Filter* self);
    uint32_t (*Release)(Filter* self);
    HRESULT (*InitializeFilter)(Filter* self, void* negotiation, void* propertyBag, void* pipelineControl);
    HRESULT (*ShutdownOperation)(Filter* self);
    HRESULT (*StartOperation)(Filter* self);
} FilterTable;
struct Filter
{
    const FilterTable* table;
};

typedef HRESULT (*GetClassObject)(const GUID* classId, const GUID* interfaceId, void** out);
typedef HRESULT (*CanUnloadNow)(void);

static const GUID kTestFilter = {0x3A9D6E82, 0xF0C4, 0x47B1, {0x9B, 0x2D, 0x84, 0xE5, 0xA1, 0xC0, 0x7F, 0x38}};
static const GUID kPipelineFilter = {0xCDB62FC0, 0x8BED, 0x434E, {0x86, 0xFB, 0xA2, 0xCA, 0xE5, 0x5F, 0x19, 0xEA}};
static const GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define E_POINTER ((HRESULT)0x80004003u)
#define S_OK 0
#define S_FALSE 1

int DriveFilterFromC(const char* libraryPath)
{
    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 1;
    GetClassObject getClassObject = NULL;
    CanUnloadNow canUnloadNow = NULL;
    /* The POSIX way to take a function from dlsym. */
    *(void**)&getClassObject = dlsym(library, "DllGetClassObject");
    *(void**)&canUnloadNow = dlsym(library, "DllCanUnloadNow");
    int failed = 0;
    Filter* filter = NULL;
    void* unknown = NULL;
    if (!getClassObject || !canUnloadNow)
        failed = 2;
    else if (getClassObject(&kTestFilter, &kPipelineFilter, (void**)&filter) != S_OK || !filter)
        failed = 3;
    else if (canUnloadNow() != S_FALSE)
        failed = 4;
    else if (filter->table->QueryInterface(filter, &kUnknown, &unknown) != S_OK || unknown != filter)
        failed = 5;
    else if (filter->table->Release(filter) != 1 || filter->table->AddRef(filter) != 2 || filter->table->Release(filter) != 1)
        failed = 6;
    else if (filter->table->InitializeFilter(filter, NULL, NULL, NULL) != E_POINTER)
        failed = 7;
    else if (filter->table->ShutdownOperation(filter) != S_OK)
        failed = 8;
    else if (filter->table->StartOperation(filter) != S_OK)
        failed = 9;
    else if (filter->table->Release(filter) != 0)
        failed = 10;
    else if (canUnloadNow() != S_OK)
        failed = 11;
    dlclose(library);
    return failed;
}
