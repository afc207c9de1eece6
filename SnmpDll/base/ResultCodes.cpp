/*
 * Maps result codes to fixed UTF-16 messages. InvalidIndex and each library code from
 * UnspecifiedError to ProcessStopped get a literal of their own. Every other value gives nullptr.
 */
#include "base/ResultCodes.h"

namespace SnmpResult {

const char16_t* LibraryMessage(uint32_t code)
{
    // The texts are string literals: the caller must not free them, and they stay valid while the
    // library is loaded.
    switch (code)
    {
    case InvalidIndex: return u"Invalid Index";
    case UnspecifiedError: return u"Unspecified Error";
    case KeyNotRecognized: return u"Input Key string(s) not recognized";
    case IndexedKeyNotRecognized: return u"Indexed Key string not recognized";
    case MissingFinalKey: return u"Missing a final key string";
    case CantConvertIndex: return u"Can't convert index key to integer";
    case CantConvertIpAddress: return u"Can't convert key to IP address";
    case CantConvertMacAddress: return u"Can't convert key to MAC address";
    case CantConnect: return u"Can't connect to input IP address";
    case IpAddressNotInList: return u"Can't find Ip Address in list of those connected";
    case NotConnectedToTev: return u"Not connected to TEV printer";
    case NameNotValid: return u"Name not valid";
    case PasswordNotValid: return u"Password Not Valid";
    case AccountingAccessUnknown: return u"Accounting Access is unknown";
    case NotAbleToGetOid: return u"Not able to get OID";
    case AccountingInfoFailure: return u"Accounting Info Failure";
    case NumberOutOfRange: return u"Number is out of range of available values";
    case ProcessStopped: return u"Process stopped by user";
    // This case also covers Success, BadArguments, GeneralFailure, InvalidArgument and any unknown
    // value.
    default: return nullptr;
    }
}

} // namespace SnmpResult
