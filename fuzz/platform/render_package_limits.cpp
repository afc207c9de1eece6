// The render stage's check of a package's limits on arbitrary archive bytes: whatever the
// archive holds, the check ends with an answer, and refuses only with a reason.
#include "RenderChecks.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("package", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size))
    {
        CRenderLimits limits;
        // Small limits, so that small inputs reach them.
        limits.m_MaxNesting = 8;
        limits.m_MaxImageSide = 64;
        limits.m_MaxImagePixels = 1024;
        std::string error;
        if (!CheckPackageLimits(fd, limits, error) && error.empty())
            std::abort();
    }
    close(fd);
    return 0;
}
