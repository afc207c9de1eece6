// Settings documents: keyed stores of UTF-8 text values over the fixed catalogue of
// SettingsKeyMap. The job context (JobDataDocument) and the full job settings
// (AllSettingsDocument) add typed accessors and defaults; the text form that carries a
// document between the filters, the print ticket and the dialog is in SettingsText.h.
//
// Password keys are held only in protected form inside a document (the filter's process-wide
// protector, FilterProtector()); GetValue gives them back in plain form.
#pragma once

#include "settings/SettingsKeyMap.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class CZelStringProtector;

// The filter's one protector; every document and every other user of protected settings in
// the filter shares it. Its key material comes from the settings on first use.
CZelStringProtector& FilterProtector();

class SettingsDocument;

// A key of a document read and written as text.
class SettingsStringAccessor
{
public:
    SettingsStringAccessor(SettingsDocument* document, std::string_view keyName)
        : m_Document(document), m_KeyName(keyName)
    {
    }

    // "" without a document or value.
    std::string Get() const;
    // Stored as UTF-8; an empty text stores an empty value.
    void Set(std::u16string_view text);
    bool IsEmpty() const;

private:
    SettingsDocument* m_Document;
    std::string_view m_KeyName;
};

// One integer element of a list-valued key ("0;0;0;1").
class SettingsListElementAccessor
{
public:
    SettingsListElementAccessor(SettingsDocument* document, std::string_view keyName, int index,
                                std::string_view elementName)
        : m_Document(document), m_KeyName(keyName), m_Index(index), m_ElementName(elementName)
    {
    }

    int32_t Get() const;
    void Set(int32_t value);
    std::string_view ElementName() const { return m_ElementName; }

private:
    SettingsDocument* m_Document;
    std::string_view m_KeyName;
    int m_Index;
    std::string_view m_ElementName;
};

class SettingsDocument
{
public:
    // Holds only its name, "Settings".
    SettingsDocument();

    // -1 for a name not in the catalogue.
    int KeyId(std::string_view name) const { return m_KeyMap.KeyId(name); }
    const SettingsKeyMap& KeyMap() const { return m_KeyMap; }

    // A negative identifier changes nothing. A protected key is stored newly protected;
    // throws CHResultError when the protector cannot work.
    void SetValue(int id, std::string_view text);
    void RemoveValue(int id);
    // Plain text of the value; false and "" when absent (or when a protected value cannot be
    // unprotected).
    bool GetValue(int id, std::string& text) const;

    std::string GetByName(std::string_view name) const;
    void SetByName(std::string_view name, std::string_view text);

    // Lists are decimal integers joined by ";". An element past the end (or of an absent key)
    // reads as 0; writing one first extends the list with zeros.
    int32_t GetListElement(std::string_view name, int index) const;
    void SetListElement(std::string_view name, int index, int32_t value);

    // The value of key 0.
    std::string Name() const;
    void SetName(std::string_view name);

    // The checksum token of the last text form read into the document.
    const std::string& LastChecksumText() const { return m_LastChecksumText; }

    // The stored values as they are kept (protected keys in protected form), by identifier;
    // for the text form.
    const std::map<int, std::string>& StoredValues() const { return m_Values; }
    void ReplaceStoredValues(std::map<int, std::string> values, std::string checksumText);

private:
    // One entry per identifier. Kept by identifier, the order the text form writes them in.
    std::map<int, std::string> m_Values;
    std::string m_LastChecksumText;
    SettingsKeyMap m_KeyMap;
};

// Borrowed spooler handle of the job's printer; never closed by the document.
using JobPrinterHandle = void*;

// The job context: printer connection and the job's own identity ("JobData").
class JobDataDocument : public SettingsDocument
{
public:
    JobDataDocument();

    JobPrinterHandle GetPrinterHandle() const { return m_PrinterHandle; }
    void SetPrinterHandle(JobPrinterHandle handle) { m_PrinterHandle = handle; }

    SettingsStringAccessor IpAddress() { return {this, "IpAddress"}; }
    SettingsStringAccessor SnmpCommunity() { return {this, "SnmpCommunity"}; }
    SettingsStringAccessor PortName() { return {this, "PortName"}; }
    SettingsStringAccessor Server() { return {this, "Server"}; }
    SettingsStringAccessor MacAddress() { return {this, "MacAddress"}; }
    SettingsStringAccessor PrinterName() { return {this, "PrinterName"}; }
    SettingsStringAccessor PrintFile() { return {this, "PrintFile"}; }
    SettingsStringAccessor DocumentName() { return {this, "DocumentName"}; }
    SettingsStringAccessor JobMachineName() { return {this, "JobMachineName"}; }
    SettingsStringAccessor JobUserName() { return {this, "JobUserName"}; }
    SettingsStringAccessor CreationDate() { return {this, "CreationDate"}; }

    SettingsListElementAccessor JobId() { return {this, "JobId", 0, ""}; }
    // 0 undetermined, 1 the printer is not contacted, 2 it is contacted over SNMP.
    SettingsListElementAccessor SnmpIsEnabled() { return {this, "ConnectionFlags", 0, "SnmpIsEnabled"}; }
    SettingsListElementAccessor IsPrintToFile() { return {this, "ConnectionFlags", 1, "IsPrintToFile"}; }
    SettingsListElementAccessor ClientSideRendering() { return {this, "ConnectionFlags", 2, "ClientSideRendering"}; }
    SettingsListElementAccessor JobMachineIsRemote() { return {this, "ConnectionFlags", 3, "JobMachineIsRemote"}; }

protected:
    // ConnectionFlags all 0, DocumentName "Document", JobId 0.
    void SetJobDataDefaults();

private:
    JobPrinterHandle m_PrinterHandle = nullptr;
};

// Every setting of a job, starting from the driver's defaults ("Default Settings").
class AllSettingsDocument : public JobDataDocument
{
public:
    AllSettingsDocument();

    // The job data values, the name "Default Settings", then every default of the catalogue;
    // keys without a default keep what they hold.
    void ApplyDefaults();

    SettingsListElementAccessor IncludePrinterXmlInFileOutput() { return {this, "UIFlags", 0, "IncludePrinterXmlInFileOutput"}; }
    SettingsListElementAccessor DoPrintTimePreview() { return {this, "UIFlags", 1, "DoPrintTimePreview"}; }
    SettingsListElementAccessor ShowMoreSettings() { return {this, "UIFlags", 2, "ShowMoreSettings"}; }
    SettingsListElementAccessor MaintainDriverPreferences() { return {this, "UIFlags", 3, "MaintainDriverPreferences"}; }
    // -1 for none.
    SettingsListElementAccessor UserOidIndex() { return {this, "UserOID", 0, "UserOidIndex"}; }
    SettingsListElementAccessor ProjectOidIndex() { return {this, "ProjectOID", 0, "ProjectOidIndex"}; }
    SettingsListElementAccessor DepartmentOidIndex() { return {this, "DepartmentOID", 0, "DepartmentOidIndex"}; }
};

// The job context part of a job's settings, for the dialog and the job header: the job's
// identity always, the printer connection only when the job is not printed to a file.
void CopyJobContext(const JobDataDocument& from, SettingsDocument& to);
