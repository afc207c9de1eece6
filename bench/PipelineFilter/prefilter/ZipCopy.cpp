// zip-copy INPUT OUTPUT: a plain libzip copy of an archive, every entry added from the input as
// it is stored there (the peer of tev-print pre's package writing).
#include <zip.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    int error = 0;
    zip_t* input = zip_open(argv[1], ZIP_RDONLY, &error);
    zip_t* output = input ? zip_open(argv[2], ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!output)
        return 1;
    for (zip_int64_t i = 0; i < zip_get_num_entries(input, 0); ++i)
    {
        zip_stat_t stat;
        zip_source_t* source = zip_source_zip(output, input, static_cast<zip_uint64_t>(i), 0, 0, -1);
        const zip_int64_t added = source && zip_stat_index(input, static_cast<zip_uint64_t>(i), 0, &stat) == 0
                                      ? zip_file_add(output, stat.name, source, 0)
                                      : -1;
        if (added < 0 || zip_set_file_compression(output, static_cast<zip_uint64_t>(added), stat.comp_method, 0) != 0)
        {
            std::fprintf(stderr, "zip-copy: %s\n", zip_strerror(output));
            return 1;
        }
    }
    if (zip_close(output) != 0)
    {
        std::fprintf(stderr, "zip-copy: %s\n", zip_strerror(output));
        return 1;
    }
    zip_discard(input);
    return 0;
}
