/*
 * Picks the folder for test copies from the environment or a fixed default, and creates the next
 * free numbered file in it.
 */
#include "prefilter/MarginTestOutput.h"

#include "FileFolder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

std::string MarginTestFolder()
{
    const char* folder = std::getenv("TEV_MARGIN_TEST_DIR");
    return folder ? std::string(folder) : std::string("/var/lib/tev/margin-test");
}

std::string MarginTestFileName(int number)
{
    char name[32];
    // %02d pads to two digits: 7 gives Test_07.xps and 123 gives Test_123.xps.
    std::snprintf(name, sizeof name, "Test_%02d.xps", number);
    return name;
}

int CreateMarginTestFile()
{
    const std::string folderPath = MarginTestFolder();
    if (folderPath.empty())
        return -1;
    const CFileFolder folder(folderPath);
    if (!folder.Opened())
        return -1;
    // Every existing name, whatever it is, moves the number on.
    for (int number = 1; number < INT_MAX; ++number)
    {
        const int fd = folder.CreateNew(MarginTestFileName(number));
        // Only EEXIST moves on to the next number; a new file, or any other failure, ends the
        // search with its descriptor or -1.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
