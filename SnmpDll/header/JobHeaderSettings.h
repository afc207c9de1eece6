// The job header settings: one record per process that a caller fills value by value before it
// asks for the job ticket. Nothing resets it: a value stays until it is set again, across jobs.
// The key table gives the 31 keys in their order (the order of the key listing), each with its
// field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct JobHeaderSettings
{
    std::u16string m_AcctInfo0Name;
    std::u16string m_AcctInfo0ValidPassword;
    std::u16string m_AcctInfo1Name;
    std::u16string m_AcctInfo1ValidPassword;
    std::u16string m_Alignment = u"Default";
    std::u16string m_Collation = u"Default";
    std::u16string m_ColorMode = u"Color";
    int32_t m_ColorShiftBlueYellow = 0;
    int32_t m_ColorShiftBrightness = 0;
    int32_t m_ColorShiftGreenRed = 0;
    int32_t m_Copies = 1;
    // Kept and echoed only; nothing reads the extents (the short one is the larger by default).
    std::u16string m_CurrentMediaSizeLongExtent = u"558800";
    std::u16string m_CurrentMediaSizeShortExtent = u"863600";
    std::u16string m_ExitTray = u"Default";
    std::u16string m_FolderPresetName;
    // Filled by the first ticket built while it is empty.
    std::u16string m_JobCreationDateTime;
    std::u16string m_JobName = u"Document";
    std::u16string m_JobSource = u"TEV Job";
    std::u16string m_MediaName;
    std::u16string m_MediaSource = u"Auto";
    std::u16string m_Mirror = u"Off";
    // Kept and echoed only.
    std::u16string m_Orientation = u"Portrait";
    std::u16string m_PsPresetName = u"Default";
    std::u16string m_QualityPresetName;
    std::u16string m_RemoveBorder = u"Off";
    std::u16string m_Scaling = u"100";
    std::u16string m_SecurePrint;
    std::u16string m_Separator = u"None";
    std::u16string m_StampName;
    std::u16string m_UserName;
    std::u16string m_UserValidPassword;
};

enum class HeaderValueKind
{
    Text,
    Integer,
    // A text that is never echoed, shown or written anywhere but its own field.
    Password,
};

struct HeaderKey
{
    const char16_t* m_Name;
    HeaderValueKind m_Kind;
    std::u16string JobHeaderSettings::*m_Text;  // text and password keys
    int32_t JobHeaderSettings::*m_Integer;      // integer keys
};

// The 31 keys in the order of the record.
std::span<const HeaderKey> HeaderKeys();
