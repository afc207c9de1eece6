// tevq: command-line front end of the query library.
//
//   tevq [--json] KEY...     run the keys in order in one process and print each result
//   tevq [--json] -          read the keys from standard input, one a line
//
// Plain output prints each text result on its own line (the integer result when a command
// answers no text); failures go to standard error with the code and its words (a key longer
// than 200 characters shortened). --json
// prints one object per key and line: {"key":"...","code":N,"value":N,"text":"..." or null}.
// Keys read from standard input are echoed only by the letters that lead them (their command
// word), because that is where keys holding passwords come from. A protecting key that fails for want of key
// material adds one line saying why (the setting or key file and the reason). Exit status: 0
// when every key returned code 0 and all output was written, 1 otherwise (output that cannot
// be written ends the run), 2 for a usage error.
#include "Bstr.h"
#include "ProgramFolder.h"
#include "ProtectKey.h"
#include "ToolVersion.h"
#include "ZelCStringConversions.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <string>
#include <vector>

namespace {

using ExportFunction = uint32_t (*)(const char16_t*, char16_t**, uint32_t*);

void Usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: tevq [--json] KEY...\n"
                 "       tevq [--json] -   (keys from standard input, one a line)\n"
                 "       tevq --help | --version\n");
}

std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8)
    {
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
            else
                out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

struct Result
{
    uint32_t code = 0;
    uint32_t value = 0;
    bool hasText = false;
    std::string text;
};

Result Run(ExportFunction call, const std::string& key)
{
    const std::u16string wide = AtoW(key);
    char16_t* text = nullptr;
    Result result;
    result.code = call(wide.c_str(), &text, &result.value);
    if (text)
    {
        result.hasText = true;
        result.text = WtoA(std::u16string_view(text, SysStringLen(text)));
        SysFreeString(text);
    }
    return result;
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The letters that lead the key; anything after them may be a password, whatever separates it.
std::string LeadingWord(const std::string& key)
{
    size_t end = 0;
    while (end < key.size() && IsLetter(key[end]))
        ++end;
    return key.substr(0, end);
}

std::string ShownKey(const std::string& key, bool fromStdin)
{
    if (!fromStdin)
        return key;
    const std::string word = LeadingWord(key);
    if (word.size() == key.size())
        return key;
    return word.empty() ? "***" : word + ".***";
}

// A key in a message: at most 200 characters (whole UTF-8 sequences), then "...", so a
// runaway key cannot bury the reason.
std::string KeyInMessage(const std::string& shownKey)
{
    constexpr size_t kLongest = 200;
    size_t end = 0;
    for (size_t characters = 0; end < shownKey.size(); ++characters)
    {
        if (characters == kLongest)
            return shownKey.substr(0, end) + "...";
        ++end;
        while (end < shownKey.size() && (static_cast<unsigned char>(shownKey[end]) & 0xC0) == 0x80)
            ++end;
    }
    return shownKey;
}

bool UsesKeyMaterial(const std::string& key)
{
    std::string word = LeadingWord(key);
    for (char& c : word)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word == "encrypt" || word == "decrypt" || word == "encrypttest";
}

// Why the key material cannot be had, for the user to mend: one line naming the setting or
// the key file and the reason, never the key. Nothing when it can be had.
void ReportKeyMaterial()
{
    ProtectKey key{};
    std::string problem;
    const bool loaded = LoadProtectKey(key, &problem);
    OPENSSL_cleanse(key.data(), key.size());
    if (!loaded)
        std::fprintf(stderr, "tevq: key material: %s\n", problem.c_str());
}

// False (after saying so) when standard output did not take what was printed.
bool OutputWritten()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "tevq: cannot write the output: %s\n", std::strerror(errno));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    bool json = false;
    bool fromStdin = false;
    std::vector<std::string> keys;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (!optionsDone && arg == "--json")
            json = true;
        else if (!optionsDone && arg == "--")
            optionsDone = true;
        else if (!optionsDone && (arg == "-h" || arg == "--help"))
        {
            Usage(stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        else if (!optionsDone && arg == "--version")
        {
            std::printf("tevq %s (build %s)\n", TEV_VERSION, TEV_BUILD_STAMP);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        else if (!optionsDone && arg == "-")
            fromStdin = true;
        else if (!optionsDone && arg.size() > 1 && arg[0] == '-' && arg[1] == '-')
        {
            std::fprintf(stderr, "tevq: unknown option '%s'\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        else
            keys.push_back(arg);
    }
    if (fromStdin && !keys.empty())
    {
        std::fprintf(stderr, "tevq: give keys either on the command line or with -, not both\n");
        Usage(stderr);
        return 2;
    }
    if (fromStdin)
    {
        std::string line;
        while (std::getline(std::cin, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            keys.push_back(line);
        }
    }
    if (keys.empty())
    {
        std::fprintf(stderr, "tevq: no keys given\n");
        Usage(stderr);
        return 2;
    }

    const std::string folder = PrivateLibraryFolder();
    const std::string path = folder + "/TevV4Win-snmp.so";
    void* library = folder.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        std::fprintf(stderr, "tevq: cannot load the query library: %s\n",
                     folder.empty() ? "its folder was not found from tevq's" : dlerror());
        return 1;
    }
    auto call = reinterpret_cast<ExportFunction>(dlsym(library, "TevkSnmpDllMain"));
    if (!call)
    {
        std::fprintf(stderr, "tevq: the query library has no TevkSnmpDllMain\n");
        dlclose(library);
        return 1;
    }

    bool allSucceeded = true;
    bool keyMaterialReported = false;
    for (const auto& key : keys)
    {
        const Result result = Run(call, key);
        allSucceeded = allSucceeded && result.code == 0;
        const std::string shownKey = ShownKey(key, fromStdin);
        if (json)
        {
            std::printf("{\"key\":%s,\"code\":%u,\"value\":%u,\"text\":%s}\n", JsonString(shownKey).c_str(), result.code,
                        result.value, result.hasText ? JsonString(result.text).c_str() : "null");
        }
        else if (result.code == 0)
        {
            if (result.hasText)
                std::printf("%s\n", result.text.c_str());
            else
                std::printf("%u\n", result.value);
        }
        else
        {
            const Result words = Run(call, "Error." + std::to_string(static_cast<int32_t>(result.code)));
            std::fprintf(stderr, "tevq: %s: code 0x%x: %s\n", KeyInMessage(shownKey).c_str(), result.code,
                         words.hasText ? words.text.c_str() : "");
            if (!keyMaterialReported && UsesKeyMaterial(key))
            {
                keyMaterialReported = true;
                ReportKeyMaterial();
            }
        }
        // Results that did not reach the output are lost: the keys after them are not run.
        if (!OutputWritten())
        {
            dlclose(library);
            return 1;
        }
    }
    dlclose(library);
    return allSucceeded ? 0 : 1;
}
