/*
 * Copies job settings into the query library's job header, pairing header names with settings keys
 * in constant tables. Text values go to SetHeaderText as stored; numeric ones take one element of
 * a list-valued setting through SetHeaderNumber. Accounting names are expanded as
 * ResolveAccounting expands them, and job source, name and creation time come from the job context
 * fields.
 */
#include "postfilter/JobHeaderValues.h"

#include "postfilter/AccountingResolution.h"
#include "query/QueryLibrary.h"
#include "settings/SettingsDocument.h"

namespace {

// A header value from a settings key taken as it is stored.
struct TextValue
{
    std::string_view m_Header;
    std::string_view m_Setting;
};

// A header value from an element of a list-valued setting.
struct NumberValue
{
    std::string_view m_Header;
    std::string_view m_Setting;
    // The position in the setting's list passed to GetListElement, e.g. element 1 of
    // ColorAdjustments feeds ColorShiftGreenRed.
    int m_Element;
};

constexpr TextValue kPasswords[] = {
    {"UserValidPassword", "UserPassword"},
    {"AcctInfo0ValidPassword", "ProjectPassword"},
    {"AcctInfo1ValidPassword", "DepartmentPassword"},
};

constexpr TextValue kFinishing[] = {
    {"Alignment", "Alignment"},
    {"Collation", "Collation"},
};

constexpr NumberValue kColorShifts[] = {
    {"ColorShiftBrightness", "ColorAdjustments", 0},
    {"ColorShiftGreenRed", "ColorAdjustments", 1},
    {"ColorShiftBlueYellow", "ColorAdjustments", 2},
};

// Header name and settings key differ for some entries, e.g. MediaName is read from MediaType.
constexpr TextValue kJobValues[] = {
    {"ColorMode", "ColorMode"},
    {"Copies", "Copies"},
    {"ExitTray", "ExitTray"},
    {"FolderPresetName", "Folder"},
    {"MediaSource", "MediaSource"},
    {"MediaName", "MediaType"},
    {"Mirror", "Mirror"},
    {"Orientation", "Orientation"},
    {"PsPresetName", "PsPreset"},
    {"QualityPresetName", "Quality"},
    {"RemoveBorder", "RemoveBorder"},
    {"Scaling", "Scaling"},
    {"SecurePrint", "SecurePrint"},
    {"Separator", "Separator"},
    {"StampName", "Stamp"},
};

constexpr NumberValue kMediaExtents[] = {
    {"CurrentMediaSizeShortExtent", "CurrentPageSize", 0},
    {"CurrentMediaSizeLongExtent", "CurrentPageSize", 1},
};

// The array reference carries N, so each table is walked without a separate count.
template <size_t N>
void SendTexts(CQueryLibrary& query, AllSettingsDocument& settings, const TextValue (&values)[N])
{
    for (const TextValue& value : values)
        query.SetHeaderText(value.m_Header, settings.GetByName(value.m_Setting));
}

template <size_t N>
void SendNumbers(CQueryLibrary& query, AllSettingsDocument& settings, const NumberValue (&values)[N])
{
    for (const NumberValue& value : values)
        query.SetHeaderNumber(value.m_Header, settings.GetListElement(value.m_Setting, value.m_Element));
}

// Only slashes and backslashes are stripped here, not spaces.
std::string_view TrimSlashes(std::string_view text)
{
    while (!text.empty() && (text.front() == '\\' || text.front() == '/'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.remove_suffix(1);
    return text;
}

} // namespace

void SendJobHeaderValues(CQueryLibrary& query, AllSettingsDocument& settings)
{
    const std::string jobUser = settings.JobUserName().Get();
    std::string user = settings.GetByName("User");
    std::string project = settings.GetByName("Project");
    std::string department = settings.GetByName("Department");
    // The same guard and expansion as ResolveAccounting, so the header carries the names that were
    // checked.
    if (!jobUser.empty())
        for (std::string* name : {&user, &project, &department})
            ExpandAccountingName(*name, jobUser);

    query.SetHeaderText("UserName", user);
    query.SetHeaderText("AcctInfo0Name", project);
    query.SetHeaderText("AcctInfo1Name", department);
    SendTexts(query, settings, kPasswords);
    SendTexts(query, settings, kFinishing);
    SendNumbers(query, settings, kColorShifts);
    SendTexts(query, settings, kJobValues);
    SendNumbers(query, settings, kMediaExtents);

    query.SetHeaderText("JobSource", JobSourceText(settings.JobMachineName().Get(), jobUser));
    query.SetHeaderText("JobName", settings.DocumentName().Get());
    query.SetHeaderText("JobCreationDateTime", settings.CreationDate().Get());
}

std::string JobSourceText(std::string_view machineName, std::string_view userName)
{
    std::string source = "TEV Windows V4 Driver";
    // Example: machine "\\PC1\" trims to "PC1" and user "x" is added, giving the prefix followed
    // by " : PC1 : x"; an empty part adds no separator.
    if (const std::string_view machine = TrimSlashes(machineName); !machine.empty())
        source.append(" : ").append(machine);
    if (!userName.empty())
        source.append(" : ").append(userName);
    return source;
}
