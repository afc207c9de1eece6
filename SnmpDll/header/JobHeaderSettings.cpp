/*
 * Builds the constant table that ties each job header key name to its value kind and to the member
 * of JobHeaderSettings it reads and writes, and hands the table out as a span. Each helper fills
 * exactly one member pointer: text and password keys set the text pointer and leave the integer
 * one null, and integer keys do the opposite, so a reader must choose the pointer by m_Kind.
 */
#include "header/JobHeaderSettings.h"

namespace {

using S = JobHeaderSettings;
using K = HeaderValueKind;

constexpr HeaderKey Text(const char16_t* name, std::u16string S::*field) { return {name, K::Text, field, nullptr}; }
constexpr HeaderKey Password(const char16_t* name, std::u16string S::*field)
{
    return {name, K::Password, field, nullptr};
}
constexpr HeaderKey Integer(const char16_t* name, int32_t S::*field) { return {name, K::Integer, nullptr, field}; }

// Rows follow the record's member order; a member added to the record needs a row here too, built
// with the helper that matches its type.
constexpr HeaderKey kKeys[] = {
    Text(u"AcctInfo0Name", &S::m_AcctInfo0Name),
    Password(u"AcctInfo0ValidPassword", &S::m_AcctInfo0ValidPassword),
    Text(u"AcctInfo1Name", &S::m_AcctInfo1Name),
    Password(u"AcctInfo1ValidPassword", &S::m_AcctInfo1ValidPassword),
    Text(u"Alignment", &S::m_Alignment),
    Text(u"Collation", &S::m_Collation),
    Text(u"ColorMode", &S::m_ColorMode),
    Integer(u"ColorShiftBlueYellow", &S::m_ColorShiftBlueYellow),
    Integer(u"ColorShiftBrightness", &S::m_ColorShiftBrightness),
    Integer(u"ColorShiftGreenRed", &S::m_ColorShiftGreenRed),
    Integer(u"Copies", &S::m_Copies),
    Text(u"CurrentMediaSizeLongExtent", &S::m_CurrentMediaSizeLongExtent),
    Text(u"CurrentMediaSizeShortExtent", &S::m_CurrentMediaSizeShortExtent),
    Text(u"ExitTray", &S::m_ExitTray),
    Text(u"FolderPresetName", &S::m_FolderPresetName),
    Text(u"JobCreationDateTime", &S::m_JobCreationDateTime),
    Text(u"JobName", &S::m_JobName),
    Text(u"JobSource", &S::m_JobSource),
    Text(u"MediaName", &S::m_MediaName),
    Text(u"MediaSource", &S::m_MediaSource),
    Text(u"Mirror", &S::m_Mirror),
    Text(u"Orientation", &S::m_Orientation),
    Text(u"PsPresetName", &S::m_PsPresetName),
    Text(u"QualityPresetName", &S::m_QualityPresetName),
    Text(u"RemoveBorder", &S::m_RemoveBorder),
    Text(u"Scaling", &S::m_Scaling),
    Text(u"SecurePrint", &S::m_SecurePrint),
    Text(u"Separator", &S::m_Separator),
    Text(u"StampName", &S::m_StampName),
    Text(u"UserName", &S::m_UserName),
    Password(u"UserValidPassword", &S::m_UserValidPassword),
};

} // namespace

// The span points into static storage, so it stays valid for the life of the process.
std::span<const HeaderKey> HeaderKeys() { return kKeys; }
