// A stand-in for the query library's export, for the tests of the filter's printer connection,
// accounting checks, wake thread and job flow: it records every key it is called with, in
// order, and answers from a table (exact keys first, then the longest matching key prefix, then
// a default). While one lives, its Export is the function tests bind (CQueryLibrary::UseExport).
#pragma once

#include "Bstr.h"
#include "ZelCStringConversions.h"
#include "query/QueryLibrary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class CFakeQueryLibrary
{
public:
    struct Answer
    {
        uint32_t m_Code = 0;
        std::u16string m_Text;
        uint32_t m_Value = 0;
    };

    // "Input Key string(s) not recognized"
    static constexpr uint32_t kNotRecognized = 0x20000002;

    CFakeQueryLibrary()
    {
        std::lock_guard lock(CurrentLock());
        Current() = this;
    }
    ~CFakeQueryLibrary()
    {
        std::lock_guard lock(CurrentLock());
        Current() = nullptr;
    }
    CFakeQueryLibrary(const CFakeQueryLibrary&) = delete;
    CFakeQueryLibrary& operator=(const CFakeQueryLibrary&) = delete;

    void On(const std::string& key, uint32_t code, const std::string& text = "", uint32_t value = 0)
    {
        std::lock_guard lock(m_Lock);
        m_Exact[AtoW(key)] = Answer{code, AtoW(text), value};
    }
    void OnPrefix(const std::string& prefix, uint32_t code, const std::string& text = "", uint32_t value = 0)
    {
        std::lock_guard lock(m_Lock);
        m_Prefixes[AtoW(prefix)] = Answer{code, AtoW(text), value};
    }
    void SetDefault(uint32_t code)
    {
        std::lock_guard lock(m_Lock);
        m_Default = Answer{code, u"", 0};
    }
    // Runs before each key is answered, on the calling thread (without the fake's lock).
    void OnEveryKey(std::function<void(const std::string&)> hook)
    {
        std::lock_guard lock(m_Lock);
        m_Hook = std::move(hook);
    }

    // The keys so far, as UTF-8.
    std::vector<std::string> Keys() const
    {
        std::lock_guard lock(m_Lock);
        return m_Keys;
    }
    // Forgets the answers and the keys.
    void Reset()
    {
        std::lock_guard lock(m_Lock);
        m_Exact.clear();
        m_Prefixes.clear();
        m_Default = Answer{kNotRecognized, u"", 0};
        m_Hook = nullptr;
        m_Keys.clear();
    }
    void ClearKeys()
    {
        std::lock_guard lock(m_Lock);
        m_Keys.clear();
    }

    static uint32_t Export(const char16_t* key, char16_t** text, uint32_t* value)
    {
        std::shared_lock lock(CurrentLock());
        *text = nullptr;
        *value = 0;
        return Current() ? Current()->Call(key, text, value) : kNotRecognized;
    }

private:
    uint32_t Call(const char16_t* key, char16_t** text, uint32_t* value)
    {
        const std::u16string wide(key);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(m_Lock);
            m_Keys.push_back(WtoA(wide));
            hook = m_Hook;
        }
        if (hook)
            hook(WtoA(wide));
        std::lock_guard lock(m_Lock);
        Answer answer = m_Default;
        if (const auto exact = m_Exact.find(wide); exact != m_Exact.end())
        {
            answer = exact->second;
        }
        else
        {
            size_t longest = 0;
            for (const auto& [prefix, candidate] : m_Prefixes)
                if (wide.starts_with(prefix) && prefix.size() >= longest)
                {
                    longest = prefix.size();
                    answer = candidate;
                }
        }
        if (!answer.m_Text.empty())
            *text = SysAllocStringLen(answer.m_Text.data(), static_cast<uint32_t>(answer.m_Text.size()));
        *value = answer.m_Value;
        return answer.m_Code;
    }

    static CFakeQueryLibrary*& Current()
    {
        static CFakeQueryLibrary* current = nullptr;
        return current;
    }
    // Shared by every call for its whole length: the fake outlives every call that reached it.
    static std::shared_mutex& CurrentLock()
    {
        static std::shared_mutex lock;
        return lock;
    }

    mutable std::mutex m_Lock;
    std::map<std::u16string, Answer> m_Exact;
    std::map<std::u16string, Answer> m_Prefixes;
    Answer m_Default{kNotRecognized, u"", 0};
    std::function<void(const std::string&)> m_Hook;
    std::vector<std::string> m_Keys;
};
